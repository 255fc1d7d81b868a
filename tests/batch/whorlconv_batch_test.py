"""whorlconv --batch as a long run meets it: FIFOs and links in the trees, a
disk that fills, a run killed outright and started again. The report's
lines are parsed back as JSON."""
import json
import os
import resource
import signal
import subprocess
import time
from pathlib import Path

import pytest

WHORLCONV = os.environ["WHORLCONV"]


def write_pgm(path, width=90, height=80, seed=0):
    pixels = bytes((x * 3 + y * 5 + seed * 17) % 256 for y in range(height) for x in range(width))
    path.write_bytes(b"P5\n%d %d\n255\n" % (width, height) + pixels)


def batch(*arguments, stdin=b"", preexec_fn=None):
    run = subprocess.run([WHORLCONV, "--batch", *map(str, arguments)], input=stdin, capture_output=True,
                         timeout=60, preexec_fn=preexec_fn)
    return run.returncode, run.stderr.decode().splitlines()


def report(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


def files_under(folder, pattern="*"):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob(pattern) if p.is_file() and not p.is_symlink())


@pytest.fixture
def trees(tmp_path):
    (tmp_path / "in" / "sub").mkdir(parents=True)
    (tmp_path / "outside").mkdir()
    (tmp_path / "victim").mkdir()
    (tmp_path / "out").mkdir()
    write_pgm(tmp_path / "in" / "a.pgm", seed=1)
    write_pgm(tmp_path / "in" / "sub" / "b.pgm", seed=2)
    write_pgm(tmp_path / "outside" / "secret.pgm", seed=3)
    os.symlink("../outside", tmp_path / "in" / "link")
    os.symlink("../victim", tmp_path / "out" / "sub")
    os.mkfifo(tmp_path / "in" / "waiting.pgm")
    return tmp_path


def test_listed_fifos_and_links_neither_hang_nor_lead_out_of_the_directories(trees):
    listed = b"a.pgm\nwaiting.pgm\nlink/secret.pgm\nsub/b.pgm\n"
    code, errors = batch(trees / "in", trees / "out", "--to", "bmp", "--files-from", "-",
                         "--report", trees / "report.jsonl", stdin=listed)
    assert code == 1
    assert errors[-1] == "1 converted, 2 failed, 1 skipped (1 special file)"
    assert files_under(trees / "out") == ["a.bmp"]
    assert not any((trees / "victim").iterdir())
    lines = report(trees / "report.jsonl")
    assert [(line["path"], line["status"], line["reason"], line.get("errno")) for line in lines] == [
        (f"{trees}/in/a.pgm", "converted", "", None),
        (f"{trees}/in/waiting.pgm", "skipped", "it is a FIFO, not a regular file", None),
        (f"{trees}/in/link/secret.pgm", "failed", "cannot be read: a symbolic link is in the way", "ELOOP"),
        (f"{trees}/in/sub/b.pgm", "failed", "cannot create the output folder sub: a symbolic link is in the way",
         "ELOOP"),
    ]
    assert lines[0]["bytes"] == (trees / "out" / "a.bmp").stat().st_size


@pytest.mark.parametrize("follow", [False, True])
def test_a_searched_tree_counts_what_it_skips(trees, follow):
    (trees / "in" / "notes.txt").write_text("not a picture")
    os.symlink("sub", trees / "in" / "inner")
    out = trees / ("followed" if follow else "refused")
    code, errors = batch(trees / "in", out, "--to", "bmp", "--recursive",
                         *(["--follow-symlinks"] if follow else []), "--report", trees / "r.jsonl")
    assert code == 0, errors
    assert errors == ["2 converted, 0 failed, 4 skipped (1 of another format, 1 special file, 2 symbolic links)"]
    assert files_under(out) == ["a.bmp", "sub/b.bmp"]
    skipped = {Path(line["path"]).name: line for line in report(trees / "r.jsonl") if line["status"] == "skipped"}
    assert sorted(skipped) == ["inner", "link", "notes.txt", "waiting.pgm"]
    assert skipped["link"].get("errno") == ("EXDEV" if follow else None)


def test_a_full_disk_stops_the_run_with_the_systems_reason(tmp_path):
    (tmp_path / "in").mkdir()
    for i in range(6):
        write_pgm(tmp_path / "in" / f"p{i}.pgm", seed=i)

    def small_disk():
        # 4 KB files at most, a write past that failing with EFBIG instead of a signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

    code, errors = batch(tmp_path / "in", tmp_path / "out", "--to", "tif", "--jobs", "1",
                         "--report", tmp_path / "r.jsonl", preexec_fn=small_disk)
    assert code == 1
    assert errors == [
        f"whorlconv: {tmp_path}/in/p0.pgm: cannot be written: File too large (EFBIG)",
        "0 converted, 1 failed",
        "whorlconv: stopped: the output directory failed (cannot be written: File too large); 5 files not converted",
    ]
    assert [line["errno"] for line in report(tmp_path / "r.jsonl")] == ["EFBIG"]
    assert files_under(tmp_path / "out") == []


def test_a_rerun_after_a_kill_finishes_the_work_and_removes_its_temporaries(tmp_path):
    (tmp_path / "in").mkdir()
    out = tmp_path / "out"
    files = 24
    for i in range(files):
        write_pgm(tmp_path / "in" / f"p{i:02}.pgm", 600, 500, seed=i)
    killed = subprocess.Popen([WHORLCONV, "--batch", tmp_path / "in", out, "--to", "wsq", "--jobs", "2"],
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while len(files_under(out, "*.wsq")) < 3 and time.monotonic() < deadline:
        time.sleep(0.005)
    killed.send_signal(signal.SIGKILL)
    killed.wait()
    whole = files_under(out, "*.wsq")
    assert 3 <= len(whole) < files, "the run was not killed half way"
    # What a kill between a temporary's creation and its rename leaves.
    (out / f"p99.wsq.tmp{killed.pid}-7").write_bytes(b"half a file")

    code, errors = batch(tmp_path / "in", out, "--to", "wsq", "--skip-existing", "--report", tmp_path / "r.jsonl")
    assert code == 0, errors
    assert errors == [f"{files - len(whole)} converted, 0 failed, {len(whole)} skipped ({len(whole)} outputs existed)"]
    assert files_under(out, "*.tmp*") == []
    assert files_under(out, "*.wsq") == [f"p{i:02}.wsq" for i in range(files)]
    statuses = [line["status"] for line in report(tmp_path / "r.jsonl")]
    assert statuses.count("skipped") == len(whole) and statuses.count("converted") == files - len(whole)
