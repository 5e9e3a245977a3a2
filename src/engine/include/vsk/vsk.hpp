// Every public header of vsk::engine, for installers that read archives and
// payloads. The archive writer (<vsk/archive_writer.hpp>) is not here: it
// belongs to vsk::writer, a library that a program reading archives need not
// link. The encoders are declared here because the method table names them,
// but they too are compiled into vsk::writer only.
#pragma once

#include "vsk/archive_format.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/checked_second_block.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/crc32.hpp"
#include "vsk/decoders.hpp"
#include "vsk/encoders.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/exit_codes.hpp"
#include "vsk/expand_member.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/installer_arguments.hpp"
#include "vsk/lzma.hpp"
#include "vsk/lzma_members.hpp"
#include "vsk/member_names.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/methods.hpp"
#include "vsk/name_encoding.hpp"
#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/sha256.hpp"
#include "vsk/stream.hpp"
#include "vsk/stream_window.hpp"
#include "vsk/unicode.hpp"
#include "vsk/x86_branches.hpp"
#include "vsk/yield.hpp"
