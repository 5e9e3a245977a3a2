// The LZMA decoder's failures, in an object file of their own: the launcher
// never decodes LZMA and so links none of them.
#include "vsk/exceptions.hpp"

namespace vsk {

ELzmaDataError::ELzmaDataError() : Exception("ELzmaDataError", "LZMA data is damaged") {}

ELzmaTruncated::ELzmaTruncated() : Exception("ELzmaTruncated", "LZMA data ends early") {}

ELzmaBadProperties::ELzmaBadProperties()
    : Exception("ELzmaBadProperties", "LZMA properties are invalid") {}

ELzmaDictionaryTooLarge::ELzmaDictionaryTooLarge()
    : Exception("ELzmaDictionaryTooLarge", "LZMA dictionary size is beyond the limit") {}

ELzma2BadChunk::ELzma2BadChunk() : Exception("ELzma2BadChunk", "LZMA2 chunk header is invalid") {}

ELzmaTrailingData::ELzmaTrailingData()
    : Exception("ELzmaTrailingData", "Data follows the end of the LZMA stream") {}

ELzmaFrameInvalid::ELzmaFrameInvalid()
    : Exception("ELzmaFrameInvalid", "LZMA member header is invalid") {}

ELzmaMemberSize::ELzmaMemberSize()
    : Exception("ELzmaMemberSize", "LZMA member does not match its stored or expanded size") {}

ELzmaBadCrc::ELzmaBadCrc() : Exception("ELzmaBadCrc", "LZMA member fails its CRC-32 check") {}

ELzmaStreamBroken::ELzmaStreamBroken()
    : Exception("ELzmaStreamBroken",
                "An earlier member of this LZMA member's solid stream is missing or damaged") {}

}  // namespace vsk
