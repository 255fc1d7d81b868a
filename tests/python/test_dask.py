"""A conversion spread over two worker processes of a Dask cluster: the
package and its functions pickle and import in the workers, and the files
they write equal those of a run in this process."""

import functools

import numpy as np
import pytest
from distributed import Client, LocalCluster

import whorlkit


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as client:
        yield client


def _tree(root, print_pixels):
    pictures = {
        "a.png": print_pixels[:200, :180],
        "sub/b.pgm": print_pixels[100:300, 50:250],
        "sub/deep/c.tif": print_pixels[300:, 200:],
        "sub/d.wsq": print_pixels[::2, ::2],
    }
    for name, pixels in pictures.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        whorlkit.write(root / name, pixels)
    (root / "sub" / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    return sorted(path for path in root.rglob("*") if path.is_file())


def _targets(sources, source_root, target_root):
    targets = [target_root / source.relative_to(source_root).with_suffix(".wsq") for source in sources]
    for target in targets:
        target.parent.mkdir(parents=True, exist_ok=True)
    return targets


def test_cluster_conversion_equals_in_process(client, tmp_path, print_pixels):
    sources = _tree(tmp_path / "in", print_pixels)
    convert = functools.partial(whorlkit.convert, bitrate=1.2, comment="batch 1")

    local = _targets(sources, tmp_path / "in", tmp_path / "local")
    local_errors = {}
    for source, target in zip(sources, local):
        try:
            convert(source, target)
        except whorlkit.WhorlkitError as error:
            local_errors[source.name] = (type(error), error.status)

    remote = _targets(sources, tmp_path / "in", tmp_path / "cluster")
    futures = client.map(convert, sources, remote)
    remote_errors = {}
    for source, future in zip(sources, futures):
        error = future.exception()
        if error is not None:
            assert isinstance(error, whorlkit.WhorlkitError), error
            remote_errors[source.name] = (type(error), error.status)
    assert set(client.run(lambda: "whorlkit" in __import__("sys").modules).values()) == {True}

    assert remote_errors == local_errors and set(local_errors) == {"broken.png"}
    for local_file, remote_file in zip(local, remote):
        assert local_file.exists() == remote_file.exists()
        if local_file.exists():
            assert remote_file.read_bytes() == local_file.read_bytes(), remote_file


def test_arrays_and_errors_travel(client, sample_wsq):
    # Decoded in a worker, the array comes back whole; a failure comes back
    # as its own class.
    np.testing.assert_array_equal(client.submit(whorlkit.decode, sample_wsq).result(), whorlkit.decode(sample_wsq))
    truncated = client.submit(whorlkit.decode, sample_wsq[: len(sample_wsq) // 2])
    assert isinstance(truncated.exception(), whorlkit.TruncatedError)
