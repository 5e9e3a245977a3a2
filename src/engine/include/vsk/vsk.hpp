// Every public header of vsk::engine, for installers that read archives and
// payloads. The archive writer's headers are not here: they belong to
// vsk::writer, a separate library that a program reading archives need not
// link (Setup.exe must not carry the encoders).
#pragma once

#include "vsk/archive_format.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/decoders.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/expand_member.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"
#include "vsk/stream.hpp"
#include "vsk/stream_window.hpp"
#include "vsk/yield.hpp"
