// The checked payload reader's failures, in an object file of their own:
// the launcher checks its payload without raising and links none of them.
#include "vsk/exceptions.hpp"

namespace vsk {

EPieceTableDamaged::EPieceTableDamaged()
    : Exception("EPieceTableDamaged",
                "The setup file is damaged: its table of piece digests does not match the digest "
                "it was stamped with") {}

EPayloadDamaged::EPayloadDamaged()
    : Exception("EPayloadDamaged",
                "The setup file is damaged: a piece of its data does not match its digest") {}

}  // namespace vsk
