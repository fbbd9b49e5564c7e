// Qt-free helpers that both the core tests and the window's tests use.
#pragma once

#include <cctype>
#include <clocale>
#include <string>

// Sets a numeric locale for a scope and puts the previous one back.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) : before_(std::setlocale(LC_NUMERIC, nullptr)) {
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_;
};

// A table row's test name from the words that say what it shows: GoogleTest takes
// letters, digits and '_' only, so every other byte becomes '_'.
inline std::string RowName(std::string words) {
    for (char& ch : words)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return words;
}
