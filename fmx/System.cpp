/*
 * Implements the UTF-16 string, its conversions, the path helpers and the exception texts.
 * Ordinary text enters through FromUtf8 and leaves through ToUtf8, and what these cannot convert
 * becomes U+FFFD. File names use FileNameFromBytes and FileNameToBytes instead, which carry
 * undecodable bytes as lone low surrogates. A name must stay on that second route, because ToUtf8
 * and DisplayText both replace the kept bytes for good.
 */
#include "fmx/System.h"

#include <vector>

namespace {

std::u16string FromUtf8(const std::string& in)
{
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2;
        } else if ((c >> 4) == 0xE) {
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > in.size()) {
                // Only the lead byte is used up on failure, so the bytes after it are tried again:
                // E2 41 gives U+FFFD and then 'A'.
                len = 1;
            } else {
                // The shift leaves the lead byte's payload: the mask is 0x1F for two bytes, 0x0F
                // for three and 0x07 for four.
                char32_t v = c & (0x7F >> len);
                bool ok = true;
                for (std::size_t k = 1; k < len; ++k) {
                    const unsigned char cc = static_cast<unsigned char>(in[i + k]);
                    if ((cc >> 6) != 0x2) { ok = false; break; }
                    v = (v << 6) | (cc & 0x3F);
                }
                if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
                else len = 1;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

String::String(const char* utf8) : s_(utf8 ? FromUtf8(utf8) : std::u16string()) {}
String::String(const std::string& utf8) : s_(FromUtf8(utf8)) {}
String::String(const char16_t* utf16) : s_(utf16 ? utf16 : u"") {}
String::String(std::u16string utf16) : s_(std::move(utf16)) {}

int String::Pos0(const String& Sub) const
{
    // The standard find reports an empty search text at 0, so that case is caught first.
    if (s_.empty() || Sub.s_.empty())
        return -1;
    const auto p = s_.find(Sub.s_);
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

String String::SubString0(int start, int count) const
{
    // A start outside the text gives an empty string, which also keeps substr from throwing. A
    // negative count means up to the end, and one too large is cut there.
    if (start < 0 || start >= Length())
        return String();
    return String(s_.substr(static_cast<std::size_t>(start),
                            count < 0 ? std::u16string::npos : static_cast<std::size_t>(count)));
}

String String::LowerCase() const
{
    std::u16string r = s_;
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return String(std::move(r));
}

std::string String::ToUtf8() const
{
    std::string out;
    out.reserve(s_.size());
    for (std::size_t i = 0; i < s_.size(); ++i) {
        char32_t c = s_[i];
        // A high surrogate counts only with a low one right behind it: 0xD83D 0xDE00 gives
        // U+1F600, and the extra step skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s_.size() && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s_[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

String ExtractFileExt(const String& FileName)
{
    const std::u16string& s = FileName.Utf16();
    const auto dot = s.find_last_of(u'.');
    if (dot == std::u16string::npos) return String();
    const auto delim = s.find_last_of(PathDelim);
    // A '.' in a directory name does not count: "a.b/c" gives nothing, while ".profile" is all
    // extension.
    if (delim != std::u16string::npos && delim > dot) return String();
    return String(s.substr(dot));
}

String ExtractFileName(const String& FileName)
{
    const std::u16string& s = FileName.Utf16();
    const auto delim = s.find_last_of(PathDelim);
    return delim == std::u16string::npos ? FileName : String(s.substr(delim + 1));
}

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.ToUtf8(); }

namespace {
// Kept bytes become 0xDC80 to 0xDCFF, all low surrogates, so neighbouring ones never combine into
// a pair.
constexpr char16_t kKeptByte = 0xDC00;   // + the byte, for 0x80 to 0xFF
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The length of the valid UTF-8 sequence at the start of s (n bytes), 0 when there is none.
std::size_t Utf8SequenceAt(const unsigned char* s, std::size_t n)
{
    const unsigned char c = s[0];
    std::size_t len = 0;
    char32_t v = 0;
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) len = 2, v = c & 0x1F;
    else if ((c >> 4) == 0xE) len = 3, v = c & 0x0F;
    else if ((c >> 3) == 0x1E) len = 4, v = c & 0x07;
    if (len == 0 || len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[k] >> 6) != 0x2) return 0;
        v = (v << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid UTF-8.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Accepting ED B2 80 would yield U+DC80, the same as a kept byte 0x80, and an overlong C0 80
    // would come back shorter. Refusing both keeps names reversible.
    if (v < kLeast[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return len;
}
} // namespace

String FileNameFromBytes(const std::string& Bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(Bytes.data());
    std::u16string out;
    out.reserve(Bytes.size());
    for (std::size_t i = 0; i < Bytes.size();) {
        const std::size_t len = Utf8SequenceAt(b + i, Bytes.size() - i);
        if (len == 0) {
            // One byte is kept before decoding is tried again. It is 0x80 or above, since
            // Utf8SequenceAt accepts ASCII bytes.
            out.push_back(static_cast<char16_t>(kKeptByte + b[i]));
            ++i;
            continue;
        }
        out += String(Bytes.substr(i, len)).Utf16();
        i += len;
    }
    return String(std::move(out));
}

std::string FileNameToBytes(const String& FileName)
{
    const std::u16string& s = FileName.Utf16();
    std::string out;
    out.reserve(s.size());
    std::size_t run = 0;   // start of the text not yet converted
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Pairs are stepped over whole, as their low half may look like a kept byte: U+10080 is
        // 0xD800 0xDC80.
        const bool paired = IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]);
        if (paired) {
            ++i;
            continue;
        }
        if (s[i] >= kKeptByte + 0x80 && s[i] <= kKeptByte + 0xFF) {
            // The text before the kept byte is converted as one run, then the byte goes out raw.
            // Other lone surrogates in a run become U+FFFD through ToUtf8.
            out += String(s.substr(run, i - run)).ToUtf8();
            out.push_back(static_cast<char>(s[i] - kKeptByte));
            run = i + 1;
        }
    }
    out += String(s.substr(run)).ToUtf8();
    return out;
}

String DisplayText(const String& Text)
{
    std::u16string s = Text.Utf16();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(s[i]) || IsLowSurrogate(s[i])) {
            s[i] = 0xFFFD;
        }
    }
    return String(std::move(s));
}

String Format(const String& Fmt, std::initializer_list<String> Args)
{
    const std::u16string& f = Fmt.Utf16();
    std::u16string out;
    auto arg = Args.begin();
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Inserted text is not scanned again. Once the arguments run out, placeholders vanish: "%s
        // of %d" with only "3" gives "3 of ". Surplus arguments are ignored.
        if (f[i] == u'%' && i + 1 < f.size() && (f[i + 1] == u's' || f[i + 1] == u'd')) {
            if (arg != Args.end()) out += (arg++)->Utf16();
            ++i;
        } else {
            out.push_back(f[i]);
        }
    }
    return String(std::move(out));
}

Exception::Exception(const String& Msg, std::shared_ptr<const Exception> Inner)
    : Message(Msg), inner_(std::move(Inner)) {}

Exception::~Exception() = default;

const Exception& Exception::BaseException() const
{
    const Exception* e = this;
    while (e->inner_) e = e->inner_.get();
    return *e;
}

const char* Exception::what() const noexcept
{
    try {
        // The bytes live in a member so that the returned pointer outlasts this call; the next
        // call overwrites them. A failed conversion gives "", as an exception leaving a noexcept
        // function would end the program.
        what_ = Message.ToUtf8();
    } catch (...) {
        return "";
    }
    return what_.c_str();
}

String ErrorBoxText(const Exception& E)
{
    String text;
    // The innermost message wins when there is one. Otherwise the non-empty messages are joined
    // from the outermost inwards, one per line.
    if (!E.BaseException().Message.IsEmpty()) {
        text = E.BaseException().Message;
    } else {
        for (const Exception* e = &E; e; e = e->InnerException()) {
            if (e->Message.IsEmpty()) continue;
            if (!text.IsEmpty()) text += u"\n";
            text += e->Message;
        }
    }
    // The code of '.' is 0x2E, so "Failed" gains a full stop while "Failed!" (0x21) stays as it
    // is.
    if (!text.IsEmpty() && text.At0(text.Length() - 1) > u'.')
        text += u".";
    return text;
}
