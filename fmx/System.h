// Core value types of the framework: the UTF-16 String, the Exception family,
// and the small string and path helpers the program uses.
#pragma once

#include <exception>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

class String {
public:
    String() = default;
    String(const char* utf8);            // NOLINT: implicit like the component model's string
    String(const std::string& utf8);     // NOLINT
    String(const char16_t* utf16);       // NOLINT
    String(std::u16string utf16);        // NOLINT

    bool IsEmpty() const { return s_.empty(); }
    int Length() const { return static_cast<int>(s_.size()); }
    // Zero-based index of the first occurrence of Sub; -1 when absent or either text is empty.
    int Pos0(const String& Sub) const;
    char16_t At0(int i) const { return s_.at(static_cast<std::size_t>(i)); }
    String SubString0(int start, int count = -1) const;
    String LowerCase() const;   // ASCII letters only, as file extensions need

    std::string ToUtf8() const;
    const std::u16string& Utf16() const { return s_; }

    String& operator+=(const String& o) { s_ += o.s_; return *this; }
    friend String operator+(String a, const String& b) { a += b; return a; }
    friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
    friend bool operator<(const String& a, const String& b) { return a.s_ < b.s_; }

private:
    std::u16string s_;
};

std::ostream& operator<<(std::ostream& os, const String& s);

// File names. On this platform a name is bytes, not necessarily valid UTF-8: a byte that is not
// part of valid UTF-8 is kept in the String as the lone surrogate U+DC80 + byte, so that every
// name comes back to the same bytes.
String FileNameFromBytes(const std::string& Bytes);
std::string FileNameToBytes(const String& FileName);
// Text as it can be shown: each lone surrogate (a kept byte) becomes U+FFFD.
String DisplayText(const String& Text);

// Path helpers. On this platform '/' is the only path delimiter; backslash and colon are
// ordinary file-name characters.
inline constexpr char16_t PathDelim = u'/';
// The text from the last '.' to the end, the '.' included, when no delimiter follows that '.';
// otherwise empty.
String ExtractFileExt(const String& FileName);
// The text after the last delimiter (the whole text when there is none).
String ExtractFileName(const String& FileName);

// Replaces each %s or %d in Fmt, in order, by the next argument.
String Format(const String& Fmt, std::initializer_list<String> Args);

// The framework's exception base: a message, optionally an inner exception.
class Exception : public std::exception {
public:
    explicit Exception(const String& Msg, std::shared_ptr<const Exception> Inner = nullptr);
    ~Exception() override;
    String Message;
    const Exception* InnerException() const { return inner_.get(); }
    // The innermost exception of the chain (this one when there is no inner exception).
    const Exception& BaseException() const;
    const char* what() const noexcept override;

private:
    std::shared_ptr<const Exception> inner_;
    mutable std::string what_;
};

// The silent exception: work the user has given up. Handled like any other exception, but the
// application's exception handling shows nothing for it.
class EAbort : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EFileStreamError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EFCreateError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };
class EBitmapLoadingFailed : public EInvalidGraphicOperation { using EInvalidGraphicOperation::EInvalidGraphicOperation; };
class EBitmapSavingFailed : public EInvalidGraphicOperation { using EInvalidGraphicOperation::EInvalidGraphicOperation; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EClassNotFound : public EReadError { using EReadError::EReadError; };
class EPropertyError : public EReadError { using EReadError::EReadError; };
class EMethodNotFound : public EReadError { using EReadError::EReadError; };
class EComponentError : public EReadError { using EReadError::EReadError; };

// The text of the platform's error box for E: the message (or the inner chain's), with a '.'
// appended when the text is not empty and its last character's code is above that of '.'.
String ErrorBoxText(const Exception& E);

// Number formatting settings.
struct TFormatSettings {
    char16_t DecimalSeparator = u'.';
    // The settings of the locale named LocaleName ("de_DE"), or of the user's locale when the
    // name is empty. A locale without a decimal separator gives '.'.
    static TFormatSettings Create(const String& LocaleName = String());
};

// The user's settings as they were when the program started.
extern const TFormatSettings FormatSettings;

// Value in general format: brought to 15 significant digits (the last rounded half up),
// trailing zeros dropped, no thousands separator. Plain from 0.0001 up to below 1E15
// ("1", "0.05", "1234.5"), otherwise with an exponent ("1E15", "1.5E-7").
String FloatToStr(double Value);
String FloatToStr(double Value, const TFormatSettings& Settings);
