// The checked payload reader's failures, in an object file of their own:
// the launcher checks its payload without raising and links none of them.
#include "vsk/exceptions.hpp"

namespace vsk {

EPieceTableDamaged::EPieceTableDamaged()
    : Exception("EPieceTableDamaged", "The setup file is damaged: bad piece table") {}

EPayloadDamaged::EPayloadDamaged()
    : Exception("EPayloadDamaged", "The setup file is damaged: a data piece does not match") {}

}  // namespace vsk
