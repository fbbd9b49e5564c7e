/*
 * Turns a list of ffmpeg audio options into an EngineSettings value, or into nothing when an
 * option is unknown or its value can't be read. ReadEngineSettings walks the list in pairs:
 * SettingNamed maps the option's name to a Setting, and TakeValue parses the value that follows
 * it. Plain numbers go through ReadNumber, bit rates through the recursive-descent Evaluator,
 * which calls ReadNumber for its literals, and filters through ReadFilterChain. Failure travels up
 * as an empty optional, so a caller never gets half-read settings. Each Evaluator holds its own
 * position, error flag and variables and is good for one Run.
 */
#include "engine_settings.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace vktools {

namespace {

// ffmpeg's SI prefixes after a number, as powers of ten.
std::optional<int> PrefixPower(char c) {
    // ReadNumber uses these powers for both bases, so a new entry also changes what its "i" form
    // means.
    static const std::map<char, int> kPowers = {
        {'y', -24}, {'z', -21}, {'a', -18}, {'f', -15}, {'p', -12}, {'n', -9}, {'u', -6},
        {'m', -3},  {'c', -2},  {'d', -1},  {'h', 2},   {'k', 3},   {'K', 3},  {'M', 6},
        {'G', 9},   {'T', 12},  {'P', 15},  {'E', 18},  {'Z', 21},  {'Y', 24}};
    const auto found = kPowers.find(c);
    if (found == kPowers.end()) return std::nullopt;
    return found->second;
}

// A number at `text` as ffmpeg's av_strtod reads it: the C number, then "dB" (a level,
// 10^(x/20)) or an SI prefix ("k": 1000; "ki": 1024), then "B" (bytes: 8 bits). Its
// end in `used`; nothing where no number begins.
std::optional<double> ReadNumber(const char* text, size_t* used) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text) return std::nullopt;
    // Tested before the prefixes, because 'd' is one of them: "6dB" would otherwise be read as 0.6
    // and then, with its "B" taken for bytes, as 4.8.
    if (end[0] == 'd' && end[1] == 'B') {
        value = std::pow(10.0, value / 20);
        end += 2;
    } else if (const std::optional<int> power = PrefixPower(*end)) {
        if (end[1] == 'i') {
            // Ten to the third stands for two to the tenth, so the power is divided by 0.3: "ki"
            // gives 3 / 0.3 = 10 and 2^10 = 1024, "Mi" gives 2^20.
            value *= std::pow(2.0, *power / 0.3);
            end += 2;
        } else {
            value *= std::pow(10.0, *power);
            ++end;
        }
    }
    // Comes after the prefix, so both apply: "1kB" is 1 * 1000 * 8 = 8000.
    if (*end == 'B') {
        value *= 8;
        ++end;
    }
    *used = static_cast<size_t>(end - text);
    return value;
}

// The evaluator's functions of values alone; nothing for another name or count.
std::optional<double> Function(const std::string& name, const std::vector<double>& a) {
    static const std::map<std::string, std::function<double(double, double)>> kTwo = {
        {"eq", [](double x, double y) { return x == y ? 1.0 : 0.0; }},
        {"gt", [](double x, double y) { return x > y ? 1.0 : 0.0; }},
        {"gte", [](double x, double y) { return x >= y ? 1.0 : 0.0; }},
        {"lt", [](double x, double y) { return x < y ? 1.0 : 0.0; }},
        {"lte", [](double x, double y) { return x <= y ? 1.0 : 0.0; }},
        {"max", [](double x, double y) { return std::max(x, y); }},
        {"min", [](double x, double y) { return std::min(x, y); }},
    };
    static const std::map<std::string, double (*)(double)> kOne = {
        {"abs", std::fabs},    {"floor", std::floor},
        {"ceil", std::ceil},   {"round", std::round},
        {"trunc", std::trunc}, {"not", [](double x) { return x == 0 ? 1.0 : 0.0; }},
    };
    const size_t n = a.size();
    // A known name with the wrong number of arguments falls through to the end and gives nothing,
    // just like an unknown name.
    if (const auto two = kTwo.find(name); two != kTwo.end() && n == 2)
        return two->second(a[0], a[1]);
    if (const auto one = kOne.find(name); one != kOne.end() && n == 1) return one->second(a[0]);
    // if(x, y[, z]) is y where x is not 0, else z (0); ifnot the other way round.
    if ((name == "if" || name == "ifnot") && (n == 2 || n == 3)) {
        // The comparison flips the test for ifnot: if(0,5) compares false with true, so 5 is not
        // chosen and the result is 0; ifnot(0,5) compares false with false and gives 5.
        const bool chosen = (a[0] != 0) == (name == "if");
        return chosen ? a[1] : n == 3 ? a[2] : 0;
    }
    return std::nullopt;
}

// ffmpeg's expression evaluator over its own grammar, evaluated as it is read:
//   expr    := subexpr (';' subexpr)*          the value of the last
//   subexpr := term (('+' | '-') term)*        a '-' is the sign of the next term
//   term    := factor (('*' | '/') factor)*
//   factor  := ['+' | '-'] primary ('^' factor-without-sign)*
//   primary := number | '(' expr ')' | constant | function '(' expr (',' expr)* ')'
class Evaluator {
public:
    explicit Evaluator(std::string text) : s_(std::move(text)) {}

    std::optional<double> Run() {
        const double value = Expr();
        // Text left over after a full expression is an error, as in "2)". Infinities and NaN are
        // refused here, at the end, since the steps before let them pass.
        if (!ok_ || at_ != s_.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    }

private:
    // The '\0' past the end matches no operator, so the parsing loops stop there without checking
    // the length themselves.
    char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    // The 0 is only a filler that lets callers return a double. The flag is never set back, so the
    // loops that test it stop and Run gives nothing whatever value comes out.
    double Fail() {
        ok_ = false;
        return 0;
    }

    double Expr() {
        // Earlier values are dropped, but what they stored stays: "st(0,3);ld(0)*2" gives 6.
        double value = Subexpr();
        while (ok_ && Take(';')) value = Subexpr();
        return value;
    }
    double Subexpr() {
        // The sign is only peeked at in the loop and left for Factor to consume. So "5-3*2" adds a
        // term of -3 * 2 = -6 to 5 and gives -1.
        double value = Term();
        while (ok_ && (Peek() == '+' || Peek() == '-')) value += Term();
        return value;
    }
    double Term() {
        double value = Factor();
        while (ok_ && (Peek() == '*' || Peek() == '/')) {
            // Operators of this level apply from left to right: "8/4*2" is 4. Dividing by zero
            // does not set the error flag; it yields an infinity or NaN.
            const bool times = s_[at_++] == '*';
            const double next = Factor();
            value = times ? value * next : value / next;
        }
        return value;
    }
    // A negative level in decibels keeps its sign inside: "-6dB" is 10^(-6/20), not
    // -(10^(6/20)).
    bool LevelAhead() const {
        size_t used = 0;
        // A trial read that leaves the position alone. For "-6dB" it uses four characters, and the
        // last two are compared with "dB"; the check on the count keeps that index from falling
        // before the number.
        return Peek() == '-' && ReadNumber(s_.c_str() + at_, &used) && used >= 2 &&
               s_.compare(at_ + used - 2, 2, "dB") == 0;
    }
    // A sign (but that of a level), then the primary.
    double Signed() {
        if (LevelAhead()) return Primary();
        if (Take('-')) return -Primary();
        Take('+');
        return Primary();
    }
    // The sign of a factor applies to its power: -2^2 is -4.
    double Factor() {
        // The sign has to be taken off before Primary runs, because strtod would read "-2" as one
        // number and the power would then come out as 4.
        double sign = 1;
        if (!LevelAhead() && Take('-'))
            sign = -1;
        else if (!LevelAhead())
            Take('+');
        // Powers group from the left, as each exponent is a single signed primary: 2^3^2 is 8^2 =
        // 64, and 2^-1 is 0.5.
        double value = Primary();
        while (ok_ && Take('^')) value = std::pow(value, Signed());
        return sign * value;
    }
    double Primary() {
        size_t used = 0;
        // Numbers are tried first; a parenthesis or a name such as "PI" is no number to strtod, so
        // nothing is consumed and the cases below get their turn.
        if (const std::optional<double> number = ReadNumber(s_.c_str() + at_, &used)) {
            at_ += used;
            return *number;
        }
        if (Take('(')) {
            const double value = Expr();
            return Take(')') ? value : Fail();
        }
        std::string name;
        while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_') name += s_[at_++];
        if (name == "PI") return M_PI;
        if (name == "E") return M_E;
        if (name == "PHI") return (1 + std::sqrt(5.0)) / 2;
        if (name.empty() || !Take('(')) return Fail();
        // There is at least one argument: with "abs()" Expr meets the ')' where a primary should
        // be and fails.
        std::vector<double> args = {Expr()};
        while (ok_ && Take(',')) args.push_back(Expr());
        if (!ok_ || !Take(')')) return Fail();
        return Call(name, args);
    }
    double Call(const std::string& name, const std::vector<double>& a) {
        // These two need the evaluator's variables, which Function can't reach.
        if (name == "st" || name == "ld") return Variable(name, a);
        if (const std::optional<double> value = Function(name, a)) return *value;
        return Fail();
    }
    // st(var, value) keeps a value in one of ten variables, ld(var) gives it back.
    double Variable(const std::string& name, const std::vector<double>& a) {
        // The index is rounded to a whole number and must then lie in 0 to 9.
        const long i = a.empty() ? -1 : std::lrint(a[0]);
        if (i < 0 || i >= static_cast<long>(vars_.size())) return Fail();
        double& var = vars_[static_cast<size_t>(i)];
        // Storing also yields the value, so "st(0,3)+1" is 4.
        if (name == "st" && a.size() == 2) return var = a[1];
        if (name == "ld" && a.size() == 1) return var;
        return Fail();
    }

    std::string s_;
    size_t at_ = 0;
    bool ok_ = true;
    // Zeroed at the start, so ld of a variable not yet stored gives 0.
    std::array<double, 10> vars_{};
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. ReadFilterChain
// relies on this to notice a missing filter.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<int> WholeNumber(const std::string& text) {
    const std::optional<double> value = FfmpegNumber(text);
    // "48k" passes as 48000 and "1.5" is refused. The limit of 1e9 keeps the cast below within an
    // int; negative numbers pass.
    if (!value || *value != std::trunc(*value) || std::fabs(*value) > 1e9) return std::nullopt;
    return static_cast<int>(*value);
}

// The options that name one setting, each by all of ffmpeg's names for it.
enum class Setting {
    Codec,
    Bitrate,
    Quality,
    Channels,
    Rate,
    SampleFormat,
    Filter,
    Map,
    VideoCodec,
    Id3v2,
    Tag
};

std::optional<Setting> SettingNamed(const std::string& option) {
    static const std::map<std::string, Setting> kNames = {
        {"-c:a", Setting::Codec},
        {"-codec:a", Setting::Codec},
        {"-acodec", Setting::Codec},
        {"-b:a", Setting::Bitrate},
        {"-ab", Setting::Bitrate},
        {"-q:a", Setting::Quality},
        {"-qscale:a", Setting::Quality},
        {"-aq", Setting::Quality},
        {"-ac", Setting::Channels},
        {"-ar", Setting::Rate},
        {"-sample_fmt", Setting::SampleFormat},
        {"-af", Setting::Filter},
        {"-filter:a", Setting::Filter},
        {"-map", Setting::Map},
        {"-c:v", Setting::VideoCodec},
        {"-codec:v", Setting::VideoCodec},
        {"-vcodec", Setting::VideoCodec},
        {"-write_id3v2", Setting::Id3v2},
        {"-metadata", Setting::Tag},
    };
    const auto found = kNames.find(option);
    if (found == kNames.end()) return std::nullopt;
    return found->second;
}

// Takes one option's value into `s`; false for a value ffmpeg would not take.
bool TakeValue(Setting setting, const std::string& value, EngineSettings& s) {
    switch (setting) {
        case Setting::Codec:
            s.codec = value;
            return !value.empty();
        case Setting::Bitrate: {
            // A bit rate may be a whole expression: "64k*2" gives 128000. The result is rounded to
            // whole bits.
            const std::optional<double> bits = FfmpegExpression(value);
            if (bits) s.bitrate = std::llrint(*bits);
            return bits.has_value();
        }
        case Setting::Quality:
            s.quality = FfmpegNumber(value);
            return s.quality.has_value();
        case Setting::Channels:
            s.channels = WholeNumber(value);
            return s.channels.has_value();
        case Setting::Rate:
            s.rate = WholeNumber(value);
            return s.rate.has_value();
        case Setting::SampleFormat:
            s.sampleFormat = value;
            return !value.empty();
        case Setting::Filter: {
            const std::optional<std::vector<AudioFilter>> chain = ReadFilterChain(value);
            if (chain) s.filters.insert(s.filters.end(), chain->begin(), chain->end());
            return chain.has_value();
        }
        case Setting::Map:
            s.maps.push_back(value);
            return true;
        case Setting::VideoCodec:
            s.videoCodec = value;
            return true;
        case Setting::Id3v2:
            s.writeId3v2 = WholeNumber(value);
            return s.writeId3v2.has_value();
        case Setting::Tag: {
            // Only the first '=' splits, so "title=a=b" sets title to "a=b". An empty name is
            // refused, an empty value is kept.
            const size_t eq = value.find('=');
            if (eq == 0 || eq == std::string::npos) return false;
            s.tags.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            return true;
        }
    }
    // Every Setting returns from the switch, so this is reached only if a new one is added without
    // a case.
    return false;
}

}  // namespace

std::optional<double> FfmpegExpression(const std::string& text) {
    // ffmpeg's evaluator drops every blank before it reads.
    std::string bare;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) bare += c;
    return Evaluator(bare).Run();
}

std::optional<double> FfmpegNumber(const std::string& text) {
    size_t used = 0;
    const std::optional<double> value = ReadNumber(text.c_str(), &used);
    // The number must fill the text: "128kx" is refused, and so are "inf" and "nan", which strtod
    // accepts.
    if (!value || used != text.size() || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::vector<AudioFilter>> ReadFilterChain(const std::string& text) {
    // Quotes, escapes, link labels and ';' are refused outright, because the splitting below cuts
    // at every comma and colon and could not honour them.
    if (text.find_first_of("'\"\\[];") != std::string::npos) return std::nullopt;
    std::vector<AudioFilter> chain;
    for (const std::string& part : SplitAt(text, ',')) {
        AudioFilter filter;
        const size_t eq = part.find('=');
        // Without an '=' the position is npos and substr takes the whole part. "volume=2" gives
        // the name "volume" and one option with an empty name and the value "2";
        // "aresample=osr=48000" gives the option "osr" with "48000".
        filter.name = Trimmed(part.substr(0, eq));
        if (filter.name.empty()) return std::nullopt;
        if (eq != std::string::npos) {
            for (const std::string& option : SplitAt(part.substr(eq + 1), ':')) {
                const size_t is = option.find('=');
                if (is == std::string::npos)
                    filter.options.emplace_back("", Trimmed(option));
                else
                    filter.options.emplace_back(Trimmed(option.substr(0, is)),
                                                Trimmed(option.substr(is + 1)));
            }
        }
        chain.push_back(filter);
    }
    return chain;
}

// Filters, maps and tags gather over repeated options in their order; for the other valued
// settings the last one wins. An empty list gives the default settings.
std::optional<EngineSettings> ReadEngineSettings(const std::vector<std::string>& options) {
    EngineSettings s;
    for (size_t i = 0; i < options.size(); ++i) {
        // The one option without a value, so it is handled before the code that takes the next
        // entry as one.
        if (options[i] == "-vn") {
            s.noVideo = true;
            continue;
        }
        const std::optional<Setting> setting = SettingNamed(options[i]);
        // The order of the tests matters: the setting must be known before it is dereferenced, and
        // a next entry must exist before it is read. That entry is taken as the value even if it
        // begins with '-'.
        if (!setting || i + 1 >= options.size() || !TakeValue(*setting, options[i + 1], s))
            return std::nullopt;
        ++i;
    }
    return s;
}

}  // namespace vktools
