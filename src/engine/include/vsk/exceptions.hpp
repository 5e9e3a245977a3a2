// The engine's failure classes. Every class derives directly from
// vsk::Exception and carries one fixed message; callers report failures by
// class name and message, so both are part of the interface.
#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>

namespace vsk {

namespace detail {
// Built without exceptions (Setup.exe, the small programs), nothing can
// catch a std::exception, while deriving from it would link the C++
// library's type information, and its unwind tables, into each such
// program: about 3 KB. There Exception stands alone; its interface is the
// same, what() included.
#if defined(__cpp_exceptions)
using ExceptionBase = std::exception;
#else
struct ExceptionBase {};
#endif
}  // namespace detail

class Exception : public detail::ExceptionBase {
 public:
  Exception(std::string class_name, std::string message);
  // The same for texts that are string literals: one out-of-line call where
  // each raise point would otherwise build both strings in place.
  Exception(const char* class_name, const char* message);

  // Overrides std::exception::what where that is the base.
  const char* what() const noexcept { return message_.c_str(); }  // NOLINT(*-use-override)
  const std::string& ClassName() const noexcept { return class_name_; }
  const std::string& Message() const noexcept { return message_; }
  // A code address inside the module near where the failure was raised, for
  // error reports.
  const void* RaiseAddress() const noexcept { return raise_address_; }

 private:
  std::string class_name_;
  std::string message_;
  const void* raise_address_;
};

// What Raise hands a failure to in a program built without exceptions. Such
// a program defines it; it deals with the failure and never returns (nor
// jumps past the frames between it and the raise point).
[[noreturn]] void FailWithoutExceptions(const Exception& failure);

// How the engine raises a failure. Built with exceptions, as vsk::engine
// always is for programs that link it, this throws `failure` and callers
// catch it by its class. Setup.exe is built without exceptions, so that it
// carries no unwinder: there the failure goes to its FailWithoutExceptions,
// and no code behind the raise point runs either way.
template <std::derived_from<Exception> Failure>
[[noreturn]] void Raise(const Failure& failure) {
#if defined(__cpp_exceptions)
  throw failure;
#else
  FailWithoutExceptions(failure);
#endif
}

// --- Stream and file failures -------------------------------------------

class EReadError : public Exception {
 public:
  EReadError();
};

class EWriteError : public Exception {
 public:
  EWriteError();
};

class EFOpenError : public Exception {
 public:
  explicit EFOpenError(std::string_view path);
};

class EFCreateError : public Exception {
 public:
  explicit EFCreateError(std::string_view path);
};

// --- Engine failures ----------------------------------------------------

class ELZHBadDecodeTable : public Exception {
 public:
  ELZHBadDecodeTable();
};

class EUnableToCompress : public Exception {
 public:
  EUnableToCompress();
};

class EUnrecognizedCompressionMethod : public Exception {
 public:
  explicit EUnrecognizedCompressionMethod(std::string_view method_id);
};

class EInvalidHeaderArchiveType : public Exception {
 public:
  EInvalidHeaderArchiveType();
};

class EInvalidHeader : public Exception {
 public:
  EInvalidHeader();
};

class EBadChecksum : public Exception {
 public:
  EBadChecksum();
};

class EInvalidKey : public Exception {
 public:
  EInvalidKey();
};

// --- A setup's payload, checked piece by piece ------------------------------

// The table of piece digests in front of the payload is cut short, does not
// hold together, or is not the table the launcher was stamped with.
class EPieceTableDamaged : public Exception {
 public:
  EPieceTableDamaged();
};

// A piece of the second block's archive does not match its digest in the
// table, or the block is not where and as long as the table says.
class EPayloadDamaged : public Exception {
 public:
  EPayloadDamaged();
};

// --- LZMA / LZMA2 decoding ------------------------------------------------

// The coded data contradicts itself: a match reaching before the start of
// the data or beyond the dictionary, a chunk whose packed bytes do not
// decode to exactly its unpacked size, a range coder that does not start
// or end as it must.
class ELzmaDataError : public Exception {
 public:
  ELzmaDataError();
};

// The stream ends before its end marker.
class ELzmaTruncated : public Exception {
 public:
  ELzmaTruncated();
};

// A properties byte out of range, or lc + lp above 4.
class ELzmaBadProperties : public Exception {
 public:
  ELzmaBadProperties();
};

// A dictionary-size byte above the format's largest (40).
class ELzmaDictionaryTooLarge : public Exception {
 public:
  ELzmaDictionaryTooLarge();
};

// An LZMA2 control byte that is invalid, or invalid where it stands: a
// first chunk that does not reset the dictionary, an LZMA chunk that needs
// new properties and carries none.
class ELzma2BadChunk : public Exception {
 public:
  ELzma2BadChunk();
};

// Bytes follow the end marker where the stream should have ended.
class ELzmaTrailingData : public Exception {
 public:
  ELzmaTrailingData();
};

// --- LZMA members -------------------------------------------------------------

// A frame with unknown flags, cut short, or whose stream start lies outside
// the archive.
class ELzmaFrameInvalid : public Exception {
 public:
  ELzmaFrameInvalid();
};

// The member's chunks do not hold exactly its expanded size, or do not end
// where its stored bytes end.
class ELzmaMemberSize : public Exception {
 public:
  ELzmaMemberSize();
};

// The expanded bytes do not have the CRC-32 the frame records.
class ELzmaBadCrc : public Exception {
 public:
  ELzmaBadCrc();
};

// A member that continues a stream whose earlier members cannot be read
// back to the stream's start, or one of which is damaged.
class ELzmaStreamBroken : public Exception {
 public:
  ELzmaStreamBroken();
};

}  // namespace vsk
