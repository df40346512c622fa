#pragma once
// Exception classes of the runtime. Every failure in Quellbar is an exception deriving from Exception.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message = {}) : Message(std::move(message)) {}
  Exception(std::string message, int helpContext) : Message(std::move(message)), HelpContext(helpContext) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return Message.c_str(); }
  // Class name as the platform reports it ("EConvertError"); used in logs and error boxes.
  virtual const char* ClassName() const noexcept { return "Exception"; }

  std::string Message;
  int HelpContext = 0;
};

#define QB_DECLARE_EXCEPTION(Name, Base)                                                                  \
  class Name : public Base {                                                                              \
  public:                                                                                                 \
    using Base::Base;                                                                                     \
    const char* ClassName() const noexcept override { return #Name; }                                     \
  };

// The silent exception: unwinds without being reported to the user.
QB_DECLARE_EXCEPTION(EAbort, Exception)
QB_DECLARE_EXCEPTION(EConvertError, Exception)
QB_DECLARE_EXCEPTION(EInvalidOperation, Exception)
// An operation on a value that is not valid ("Invalid numeric value"); not the math error EInvalidOp.
QB_DECLARE_EXCEPTION(EInvalidOpException, Exception)
QB_DECLARE_EXCEPTION(EInvalidPointer, Exception)
QB_DECLARE_EXCEPTION(EArgumentException, Exception)
QB_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
QB_DECLARE_EXCEPTION(EArgumentNilException, EArgumentException)
QB_DECLARE_EXCEPTION(EListError, Exception)
QB_DECLARE_EXCEPTION(EStringListError, EListError)
QB_DECLARE_EXCEPTION(EInvalidCast, Exception)
QB_DECLARE_EXCEPTION(ENotImplemented, Exception)
QB_DECLARE_EXCEPTION(ENotSupportedException, Exception)
QB_DECLARE_EXCEPTION(EAssertionFailed, Exception)
QB_DECLARE_EXCEPTION(EOutOfMemory, Exception)
QB_DECLARE_EXCEPTION(EThread, Exception)
QB_DECLARE_EXCEPTION(ETimeout, Exception)
QB_DECLARE_EXCEPTION(EEncodingError, Exception)
QB_DECLARE_EXCEPTION(EParserError, Exception)
// Streams and files
QB_DECLARE_EXCEPTION(EStreamError, Exception)
QB_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
QB_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
QB_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
QB_DECLARE_EXCEPTION(EReadError, EStreamError)
QB_DECLARE_EXCEPTION(EWriteError, EStreamError)
QB_DECLARE_EXCEPTION(EInOutError, Exception)
// Arithmetic
QB_DECLARE_EXCEPTION(EExternal, Exception)
QB_DECLARE_EXCEPTION(EIntError, EExternal)
QB_DECLARE_EXCEPTION(EDivByZero, EIntError)
QB_DECLARE_EXCEPTION(ERangeError, EIntError)
QB_DECLARE_EXCEPTION(EIntOverflow, EIntError)
QB_DECLARE_EXCEPTION(EMathError, EExternal)
QB_DECLARE_EXCEPTION(EInvalidOp, EMathError)
QB_DECLARE_EXCEPTION(EZeroDivide, EMathError)
QB_DECLARE_EXCEPTION(EOverflow, EMathError)
QB_DECLARE_EXCEPTION(EUnderflow, EMathError)
QB_DECLARE_EXCEPTION(EInvalidArgument, EMathError)
// Variants
QB_DECLARE_EXCEPTION(EVariantError, Exception)
QB_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantNotImplError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantOutOfMemoryError, EVariantError)
QB_DECLARE_EXCEPTION(EVariantUnexpectedError, EVariantError)

// An operating-system failure: ErrorCode is the errno (or the platform code a layer maps to).
class EOSError : public Exception {
public:
  using Exception::Exception;
  EOSError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  const char* ClassName() const noexcept override { return "EOSError"; }
  int ErrorCode = 0;
};

// The system's text for an errno value.
std::string SysErrorMessage(int errorCode);
// Raises EOSError for errno (or the given code): "System Error.  Code: %d.\n%s".
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode);
// Raises the silent EAbort.
[[noreturn]] void Abort();
