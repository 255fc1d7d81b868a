// wk_wsq_describe: describe_stream's description in the plain C types of
// wk.h, with the subbands' places in the transformed picture and the
// NISTCOM comments' fields, all made once so the accessors only look up.
#include <climits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "whorlkit/wk.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_feature_list.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_inspect.h"
#include "wsq/wsq_status.h"

// Turns a WSQ stream into one heap object that C callers can query. wk_wsq_describe runs
// describe_stream, fill copies its result into this struct, and the accessors then read it without
// changing it. The pointers they return lead into the struct's own storage, so they hold until
// wk_wsq_description_free. Entries of segments point into segment_names, and comment_fields runs
// parallel to comments, so these pairs must keep the same order and length.
struct wk_wsq_description {
  wk_wsq_frame frame{};
  int ppi = -1;
  double bin_center = 0.0;
  wk_wsq_subband subbands[WK_WSQ_SUBBANDS]{};
  std::vector<double> filters[2];
  std::vector<wk_wsq_huffman_table> huffman_tables;
  std::vector<std::string> segment_names;
  std::vector<wk_wsq_segment> segments;
  std::vector<std::string> comments;
  std::vector<std::optional<whorlkit::wsq::FeatureList>> comment_fields;  // NISTCOM comments only
};

namespace whorlkit::wsq {
namespace {

// fill writes out.subbands, sized by the C constant, in loops bounded by the codec's constants, so
// a mismatch would overrun the array or leave entries unset.
static_assert(WK_WSQ_SUBBANDS == kNumSubbands && WK_WSQ_CODED_SUBBANDS == kCodedSubbands);

// Expects a freshly made `out`: several vectors are appended to, so a second call would duplicate
// their entries. It may throw part-way; the caller then deletes the object.
void fill(wk_wsq_description &out, const StreamDescription &d) {
  out.frame = {d.frame.width, d.frame.height, d.frame.black,       d.frame.white,
               d.frame.m_shift, d.frame.r_scale, d.frame.wsq_encoder, d.frame.software};
  out.ppi = d.ppi;
  out.bin_center = d.bin_center;
  // The four zeros are the place and size. They stay zero for subbands from kCodedSubbands up, and
  // for all of them when the frame has no positive size.
  for (int k = 0; k < kNumSubbands; ++k)
    out.subbands[k] = {d.q[static_cast<std::size_t>(k)], d.z[static_cast<std::size_t>(k)], 0, 0, 0, 0};
  if (d.frame.width >= 1 && d.frame.height >= 1) {
    WaveletTree tree;
    SubbandTable places;
    build_trees(d.frame.width, d.frame.height, tree, places);
    for (int k = 0; k < kCodedSubbands; ++k) {
      const Subband &band = places[static_cast<std::size_t>(k)];
      out.subbands[k].x = band.x;
      out.subbands[k].y = band.y;
      out.subbands[k].width = band.lx;
      out.subbands[k].height = band.ly;
    }
  }
  out.filters[0].assign(d.transform.lofilt.begin(), d.transform.lofilt.end());
  out.filters[1].assign(d.transform.hifilt.begin(), d.transform.hifilt.end());
  for (const HuffmanTableInfo &table : d.huffman_tables)
    out.huffman_tables.push_back({table.id, table.codes, table.longest});
  // Names are kept beside the segments so that their pointers stay valid.
  out.segment_names.reserve(d.segments.size());
  // The name pointer is left null here and set once segment_names has its final length.
  for (const SegmentInfo &segment : d.segments) {
    out.segment_names.push_back(segment.name);
    out.segments.push_back({segment.marker, nullptr, static_cast<size_t>(segment.offset), segment.length,
                            static_cast<size_t>(segment.data_length), segment.huffman_table});
  }
  // A short string may hold its characters inside the string object, so growing segment_names
  // later, or copying the whole description, would leave these pointers aimed at the old strings.
  for (std::size_t i = 0; i < out.segments.size(); ++i) out.segments[i].name = out.segment_names[i].c_str();
  out.comments = d.comments;
  // Each comment adds exactly one entry, empty if it has no fields, so one index serves both
  // vectors.
  for (const std::string &comment : out.comments) {
    FeatureList fields;
    // rfind from position 0 can match only at the start, so this is a prefix test that doesn't
    // search the rest of the comment. A nonzero result from string2fet also leaves the entry
    // empty.
    if (comment.rfind("NIST_COM", 0) == 0 && string2fet(fields, comment) == 0)
      out.comment_fields.emplace_back(std::move(fields));
    else
      out.comment_fields.emplace_back();
  }
}

// With three items, indexes 0 to 2 give an element's address, while -1 and 3 give null.
template <typename T>
const T *item(const std::vector<T> &items, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < items.size() ? &items[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

// Null for a null description, an index out of range or a comment without parsed fields; callers
// can't tell these apart.
const FeatureList *fields_of(const wk_wsq_description *description, int comment) {
  if (description == nullptr) return nullptr;
  const auto *fields = item(description->comment_fields, comment);
  return fields != nullptr && *fields ? &**fields : nullptr;
}

}  // namespace
}  // namespace whorlkit::wsq

using namespace whorlkit::wsq;

// `*description` stays null on every failure after the first check, because it is set only once
// fill has finished. Null data is accepted when size is 0.
extern "C" int wk_wsq_describe(const uint8_t *data, size_t size, wk_wsq_description **description) {
  if (description == nullptr) return WK_ERR_ARGUMENT;
  *description = nullptr;
  if (data == nullptr && size > 0) return WK_ERR_ARGUMENT;
  // Streams are walked with int offsets.
  if (size > static_cast<size_t>(INT_MAX)) return WK_ERR_UNSUPPORTED;
  // Clears what an earlier call may have left in the flag before this call's work starts.
  failure_state().out_of_memory = false;
  try {
    StreamDescription d;
    if (int status = wk_status_of_stream(describe_stream({data, size}, d))) return status;
    auto *made = new wk_wsq_description;
    // No one else owns `made` yet, so it is deleted here if fill throws; the rethrow lets the
    // outer handler turn bad_alloc into WK_ERR_NOMEM.
    try {
      fill(*made, d);
    } catch (...) {
      delete made;
      throw;
    }
    *description = made;
    return WK_OK;
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

extern "C" void wk_wsq_description_free(wk_wsq_description *description) { delete description; }

extern "C" const wk_wsq_frame *wk_wsq_description_frame(const wk_wsq_description *description) {
  return description != nullptr ? &description->frame : nullptr;
}

extern "C" int wk_wsq_description_ppi(const wk_wsq_description *description) {
  return description != nullptr ? description->ppi : -1;
}

extern "C" double wk_wsq_description_bin_center(const wk_wsq_description *description) {
  return description != nullptr ? description->bin_center : 0.0;
}

// Indexes from WK_WSQ_CODED_SUBBANDS up are valid too, but their place and size are zero.
extern "C" const wk_wsq_subband *wk_wsq_description_subband(const wk_wsq_description *description, int index) {
  if (description == nullptr || index < 0 || index >= WK_WSQ_SUBBANDS) return nullptr;
  return &description->subbands[index];
}

// Any nonzero high_pass picks the high-pass filter. `taps` is zeroed first, so a null result
// always comes with a count of 0.
extern "C" const double *wk_wsq_description_filter(const wk_wsq_description *description, int high_pass,
                                                   int *taps) {
  if (taps != nullptr) *taps = 0;
  if (description == nullptr) return nullptr;
  const std::vector<double> &filter = description->filters[high_pass ? 1 : 0];
  if (filter.empty()) return nullptr;
  if (taps != nullptr) *taps = static_cast<int>(filter.size());
  return filter.data();
}

extern "C" int wk_wsq_description_huffman_table_count(const wk_wsq_description *description) {
  return description != nullptr ? static_cast<int>(description->huffman_tables.size()) : 0;
}

extern "C" const wk_wsq_huffman_table *wk_wsq_description_huffman_table(const wk_wsq_description *description,
                                                                       int index) {
  return description != nullptr ? item(description->huffman_tables, index) : nullptr;
}

extern "C" int wk_wsq_description_segment_count(const wk_wsq_description *description) {
  return description != nullptr ? static_cast<int>(description->segments.size()) : 0;
}

extern "C" const wk_wsq_segment *wk_wsq_description_segment(const wk_wsq_description *description, int index) {
  return description != nullptr ? item(description->segments, index) : nullptr;
}

extern "C" int wk_wsq_description_comment_count(const wk_wsq_description *description) {
  return description != nullptr ? static_cast<int>(description->comments.size()) : 0;
}

// The text ends at the first zero byte for a C caller, even if the stored comment is longer.
extern "C" const char *wk_wsq_description_comment(const wk_wsq_description *description, int index) {
  if (description == nullptr) return nullptr;
  const std::string *comment = item(description->comments, index);
  return comment != nullptr ? comment->c_str() : nullptr;
}

extern "C" int wk_wsq_description_comment_field_count(const wk_wsq_description *description, int comment) {
  const FeatureList *fields = fields_of(description, comment);
  return fields != nullptr ? fields->count() : 0;
}

// Either output pointer may be null if the caller doesn't want that part. Both outputs are cleared
// first, so they are null on failure.
extern "C" int wk_wsq_description_comment_field(const wk_wsq_description *description, int comment, int field,
                                                const char **name, const char **value) {
  if (name != nullptr) *name = nullptr;
  if (value != nullptr) *value = nullptr;
  const FeatureList *fields = fields_of(description, comment);
  if (fields == nullptr || field < 0 || field >= fields->count()) return WK_ERR_ARGUMENT;
  const auto at = static_cast<std::size_t>(field);
  if (name != nullptr) *name = fields->names[at].c_str();
  // A field without a value still returns WK_OK with `*value` null, which differs from a field
  // whose value is an empty string.
  if (value != nullptr && fields->values[at]) *value = fields->values[at]->c_str();
  return WK_OK;
}
