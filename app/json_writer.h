// The JSON the commands print. Members keep the order they are written in,
// and each object or array lays itself out in one of three ways, so that a
// document can put one member per line at its top and short records on one
// line each below it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// A JSON string literal of UTF-8 text: quoted, with quotes, backslashes and
// control characters escaped; everything else passes through.
std::string JsonString(std::string_view utf8);

// The shortest text that reads back as the same double, independent of the
// locale; "null" for NaN and infinities, which JSON cannot write.
std::string JsonNumber(double x);
std::string JsonNumber(std::int64_t x);

enum class TJsonLayout {
    Lines,    // one member per line, indented two spaces per level: {\n  "a": 1,\n  "b": 2\n}
    OneLine,  // {"a": 1, "b": 2}
    Compact,  // {"a":1,"b":2}
};

// Writes one JSON document front to back:
//
//     TJsonWriter json;
//     json.BeginObject(TJsonLayout::Lines);
//     json.Key("julianDate").Number(2460324.5);
//     json.Key("texts").BeginObject(TJsonLayout::Lines);
//     ...
//     json.End();
//     json.End();
//     std::string text = json.Text();
//
// Inside an object every value follows a Key; inside an array values follow
// each other. An empty object or array is "{}" or "[]" whatever its layout.
// The writer trusts its caller to nest correctly; it does not check.
class TJsonWriter {
public:
    TJsonWriter& BeginObject(TJsonLayout layout);
    TJsonWriter& BeginArray(TJsonLayout layout);
    // Closes the innermost object or array.
    TJsonWriter& End();

    TJsonWriter& Key(std::string_view utf8);

    TJsonWriter& String(std::string_view utf8);
    TJsonWriter& String(const char* utf8) { return String(std::string_view(utf8)); }
    TJsonWriter& String(const QString& text);
    TJsonWriter& Number(double x);
    TJsonWriter& Integer(std::int64_t x);
    TJsonWriter& Bool(bool value);
    TJsonWriter& Null();

    // The document written so far.
    const std::string& Text() const { return text_; }

private:
    struct TLevel {
        TJsonLayout Layout;
        char Close;
        bool Empty = true;
    };
    // Starts the next member or element of the innermost container, or the
    // value after a key.
    void BeforeItem();
    void Value(std::string_view json);
    TJsonWriter& Begin(TJsonLayout layout, char open, char close);

    std::string text_;
    std::vector<TLevel> levels_;
    bool afterKey_ = false;
};

}  // namespace kelvaron
