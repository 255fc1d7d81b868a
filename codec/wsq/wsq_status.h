// The statuses of the WSQ units, one name for each failure. The numbers are
// those the older entry points have always returned, so they never change;
// several failures share a number, and the wk_ entries map them to
// wk_status (wk_status_of_stream, wk_status_of_encoder).
#pragma once

namespace whorlkit::wsq {

enum Status : int {
  kOk = 0,

  // Huffman tables: making them for the encoder, and reading them.
  kHuffmanAllOnesCode = -1,        // a code of all 1 bits, which the encoder may not use
  kHuffmanCodeTooLong = -3,        // a code length above 16 bits
  kHuffmanTooManyValues = -4,
  kHuffmanSegmentTooShort = -6,
  kHuffmanTableIdOutOfRange = -7,
  kHuffmanTableMissing = -2,       // a DHT segment without the table it announces
  kHuffmanTableRedefined = -2,     // a later DHT segment defines a table again
  kSymbolWithoutCode = -15,        // the encoder meets a symbol its table does not code

  // NISTCOM feature lists.
  kFeatureNotFound = -2,
  kFeatureNameEmpty = -2,

  // Segments read from a stream.
  kCommentTooShort = -2,
  kCommentNoMemory = -2,
  kSegmentCutShort = -2,           // a skipped segment runs past the stream's end
  kStreamEndsInByte = -39,         // the stream ends where a byte should be
  kStreamEndsInBytes = -40,        // the stream ends within a run of bytes
  kMarkerInBlockData = -41,        // a byte 0xFF in entropy-coded data not followed by a stuffed 0
  kSobTooShort = -81,
  kDqtTooShort = -84,
  kSofTooShort = -85,
  kNoStartOfImage = -88,
  kNoFrameOrTable = -89,           // after SOI: neither SOF, a table nor a comment
  kNoBlockOrTable = -90,           // after SOF: neither SOB, a table nor a comment
  kNoMarker = -91,
  kInvalidMarker = -92,
  kUnexpectedMarker = -93,
  kUnknownTable = -93,
  kFilterLengthsInvalid = -98,
  kTransformTableTooShort = -99,

  // Segments written to a stream.
  kOutputFullAtByte = -32,
  kOutputFullAtBytes = -33,
  kCommentTooLong = -35,
  kLowPassTapTooLarge = -82,
  kHighPassTapTooLarge = -83,
  kBinWidthTooLarge = -86,
  kZeroBinWidthTooLarge = -87,

  // Decoding.
  kNoMemoryForCoefficients = -20,
  kNoMemoryForPixels = -21,
  kDecodeSizeOutOfRange = -22,
  kBlockDataCorrupt = -51,         // more coefficients than the picture holds
  kBlockTableUndefined = -51,      // a block coded with a table no DHT defined
  kInvalidSymbol = -52,
  kNoMatchingCode = -53,
  kNoMemoryForSamples = -91,
  kQuantizationTableUndefined = -92,
  kLowPassFilterUndefined = -95,
  kHighPassFilterUndefined = -96,
  kSynthesisFiltersDoNotFit = -64,  // a region of the tree smaller than the filters
  kAnalysisFiltersDoNotFit = -65,

  // Encoding.
  kNoMemoryForEncoderSamples = -10,
  kEncoderBlockSizes = -11,        // the quantised blocks do not add up to the coefficients counted
  kNoMemoryForStream = -12,
  kNoMemoryForBlock = -13,
  kEncodeSizeOutOfRange = -17,
  kNoMemoryForQuantized = -90,
};

// The wk_status of a status of the stream readers and the decoder.
int wk_status_of_stream(int status);
// The wk_status of a status of the encoder.
int wk_status_of_encoder(int status);

}  // namespace whorlkit::wsq
