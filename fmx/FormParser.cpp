// The text form of definitions: objects, properties, strings, numbers, identifiers and sets.
#include "fmx/Consts.h"
#include "fmx/FormReader.h"

#include <cctype>
#include <cstdlib>

namespace {

// A recursive descent parser working on bytes. i_ is the next unread byte and line_ its line, used
// for error messages. The reading methods skip blanks first and leave i_ just past what they took.
// The first error throws, so no partial result is returned.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    TFormObject Root()
    {
        SkipSpace();
        TFormObject root = Object();
        SkipSpace();
        // A definition is exactly one object; only blanks and comments may follow it.
        if (i_ < s_.size()) Fail(SParseExtraText);
        return root;
    }

private:
    [[noreturn]] void Fail(const String& what) const
    {
        throw EReadError(Format(SParseError, {String(std::to_string(line_)), what}));
    }

    void SkipSpace()
    {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // The only place where lines are counted. Skipping a comment stops in front of its
            // newline, so the next round counts that one too.
            if (c == '\n') { ++line_; ++i_; }
            else if (c == ' ' || c == '\t' || c == '\r') ++i_;
            else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') { while (i_ < s_.size() && s_[i_] != '\n') ++i_; }
            else break;
        }
    }

    // Bytes from 0x80 up count as letters, which keeps UTF-8 names whole. The cast is needed
    // because isalpha is undefined for negative values.
    static bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80); }
    static bool IdentChar(char c) { return IdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

    String Ident()
    {
        SkipSpace();
        if (i_ >= s_.size() || !IdentStart(s_[i_])) Fail(SParseNoName);
        const std::size_t b = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
        return String(s_.substr(b, i_ - b));
    }

    String DottedName()
    {
        String n = Ident();
        while (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            n += u".";
            n += Ident();
        }
        return n;
    }

    void Expect(char c)
    {
        SkipSpace();
        if (i_ >= s_.size() || s_[i_] != c) Fail(Format(SParseMissing, {String(std::string(1, c))}));
        ++i_;
    }

    bool PeekWord(const char* w)
    {
        SkipSpace();
        std::size_t n = std::char_traits<char>::length(w);
        // Matches whole words only, so a property called "endpoint" isn't taken for "end". Blanks
        // are skipped, but the word itself stays unread.
        return s_.compare(i_, n, w) == 0 && (i_ + n >= s_.size() || !IdentChar(s_[i_ + n]));
    }

    TFormObject Object()
    {
        TFormObject o;
        if (!PeekWord("object")) Fail(Format(SParseMissing, {String("object")}));
        // The length of "object", which PeekWord has checked but not consumed.
        i_ += 6;
        o.Line = line_;
        o.Name = Ident();
        Expect(':');
        o.ClassName = Ident();
        for (;;) {
            SkipSpace();
            if (i_ >= s_.size()) Fail(Format(SParseMissing, {String("end")}));
            // Both keywords are tested before names, so neither can start a property name.
            if (PeekWord("end")) { i_ += 3; break; }
            if (PeekWord("object")) { o.Children.push_back(Object()); continue; }
            String name = DottedName();
            Expect('=');
            // A list, not a map: the written order and repeated names are kept for the builder.
            o.Properties.emplace_back(std::move(name), Value());
        }
        return o;
    }

    TFormValue Value()
    {
        SkipSpace();
        if (i_ >= s_.size()) Fail(SParseNoValue);
        const std::size_t b = i_;
        TFormValue v;
        const char c = s_[i_];
        if (c == '\'' || c == '#') {
            v.kind = TFormValue::Kind::Text;
            v.text = StringExpr();
        } else if (c == '[') {
            v.kind = TFormValue::Kind::Set;
            ++i_;
            SkipSpace();
            if (i_ < s_.size() && s_[i_] == ']') { ++i_; }
            else {
                for (;;) {
                    // A comma must be followed by another name, so "[akLeft,]" fails in Ident.
                    v.items.push_back(Ident());
                    SkipSpace();
                    if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
                    Expect(']');
                    break;
                }
            }
        } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = TFormValue::Kind::Number;
            std::size_t e = i_ + 1;
            // A sign is part of the number only right after the exponent letter: "1E-5" is read
            // whole, while "1-5" stops after the 1.
            while (e < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[e])) || s_[e] == '.' || s_[e] == 'e' || s_[e] == 'E' ||
                                     ((s_[e] == '-' || s_[e] == '+') && (s_[e - 1] == 'e' || s_[e - 1] == 'E'))))
                ++e;
            const std::string num = s_.substr(i_, e - i_);
            char* end = nullptr;
            v.number = std::strtod(num.c_str(), &end);
            // The loop above accepts loosely and strtod decides: for "1.2.3" it stops at the
            // second point, so the number is refused.
            if (end != num.c_str() + num.size()) Fail(Format(SParseInvalidNumber, {String(num)}));
            // Judged by spelling, not value: 10 is integral, 10.0 and 1E1 are not.
            v.integral = num.find_first_of(".eE") == std::string::npos;
            i_ = e;
        } else if (IdentStart(c)) {
            v.kind = TFormValue::Kind::Ident;
            v.text = Ident();
        } else {
            Fail(SParseInvalidValue);
        }
        // The value exactly as written, which the builder quotes when it rejects one.
        v.source = String(s_.substr(b, i_ - b));
        return v;
    }

    // 'text' and #code parts, joined directly or with '+' (also across lines).
    String StringExpr()
    {
        std::u16string out;
        for (;;) {
            SkipSpace();
            if (i_ < s_.size() && s_[i_] == '\'') {
                ++i_;
                std::string part;
                for (;;) {
                    if (i_ >= s_.size() || s_[i_] == '\n') Fail(SParseUnclosedString);
                    if (s_[i_] == '\'') {
                        // A doubled quote stands for one quote: 'It''s' gives It's.
                        if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') { part += '\''; i_ += 2; continue; }
                        ++i_;
                        break;
                    }
                    part += s_[i_++];
                }
                // Converted only once the part is complete, so a character of several bytes isn't
                // cut apart.
                out += String(part).Utf16();
            } else if (i_ < s_.size() && s_[i_] == '#') {
                ++i_;
                std::size_t e = i_;
                while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
                // Five digits are enough for 65535, the largest code accepted; the limit also
                // keeps strtol far from overflow.
                if (e == i_ || e - i_ > 5) Fail(SParseInvalidCharCode);
                const long code = std::strtol(s_.substr(i_, e - i_).c_str(), nullptr, 10);
                if (code > 0xFFFF) Fail(SParseInvalidCharCode);
                // One code is one UTF-16 unit, so a character beyond 65535 takes two: #55357#56832
                // makes a single one.
                out.push_back(static_cast<char16_t>(code));
                i_ = e;
            } else {
                break;
            }
            // Parts join directly ('a'#13'b') or with '+', which may continue on the next line.
            if (i_ < s_.size() && (s_[i_] == '\'' || s_[i_] == '#')) continue;
            // The search for '+' may cross blanks and lines. If there is none, position and line
            // go back together; otherwise the same newlines would be counted twice and the value's
            // source would end in blanks.
            const std::size_t at = i_;
            const int line = line_;
            SkipSpace();
            if (i_ < s_.size() && s_[i_] == '+') {
                ++i_;
                SkipSpace();
                if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '#')) Fail(SParseNoStringAfterPlus);
                continue;
            }
            i_ = at;
            line_ = line;
            break;
        }
        return String(std::move(out));
    }

    // Only a reference, so the text must outlive the parser.
    const std::string& s_;
    std::size_t i_ = 0;
    int line_ = 1;
};

} // namespace

TFormObject ParseFormDefinition(const std::string& Utf8Text)
{
    return Parser(Utf8Text).Root();
}
