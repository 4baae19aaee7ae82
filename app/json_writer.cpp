/*
 * Builds JSON text front to back in one string. JsonString and JsonNumber spell single values;
 * TJsonWriter appends them while a stack of levels keeps, for each open object or array, its
 * layout, its closing character and whether it holds an item yet. BeforeItem runs before every
 * key, value and opening bracket and writes the separator and indentation the innermost level asks
 * for, except right after a Key, which afterKey_ marks.
 */
#include "app/json_writer.h"

#include <QByteArray>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvaron {

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += ch;  // UTF-8 passes through unchanged
                }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double x) {
    if (!std::isfinite(x)) return "null";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

std::string JsonNumber(std::int64_t x) { return std::to_string(x); }

void TJsonWriter::BeforeItem() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // A value outside any container, the document itself, takes no separator.
    if (levels_.empty()) return;
    TLevel& level = levels_.back();
    switch (level.Layout) {
        case TJsonLayout::Lines:
            // The first item of a Lines container starts a new line and later ones put a comma
            // first; either way it is indented two spaces per open level, so BeginObject(Lines),
            // Key("a"), Number(1) gives {, a line break, two spaces and "a": 1.
            text_ += level.Empty ? "\n" : ",\n";
            text_.append(2 * levels_.size(), ' ');
            break;
        case TJsonLayout::OneLine:
            if (!level.Empty) text_ += ", ";
            break;
        case TJsonLayout::Compact:
            if (!level.Empty) text_ += ',';
            break;
    }
    level.Empty = false;
}

void TJsonWriter::Value(std::string_view json) {
    BeforeItem();
    text_ += json;
}

TJsonWriter& TJsonWriter::Begin(TJsonLayout layout, char open, char close) {
    BeforeItem();
    text_ += open;
    levels_.push_back(TLevel{layout, close});
    return *this;
}

TJsonWriter& TJsonWriter::BeginObject(TJsonLayout layout) { return Begin(layout, '{', '}'); }

TJsonWriter& TJsonWriter::BeginArray(TJsonLayout layout) { return Begin(layout, '[', ']'); }

TJsonWriter& TJsonWriter::End() {
    // The level is copied because pop_back destroys it; the closing line is indented for the
    // parent, one level less deep, and a container that got no item gets no line break.
    const TLevel level = levels_.back();
    levels_.pop_back();
    if (level.Layout == TJsonLayout::Lines && !level.Empty) {
        text_ += '\n';
        text_.append(2 * levels_.size(), ' ');
    }
    text_ += level.Close;
    return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view utf8) {
    BeforeItem();
    text_ += JsonString(utf8);
    // The colon follows the innermost container's layout, so only Compact drops the space after
    // it.
    text_ += levels_.back().Layout == TJsonLayout::Compact ? ":" : ": ";
    afterKey_ = true;
    return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view utf8) {
    Value(JsonString(utf8));
    return *this;
}

TJsonWriter& TJsonWriter::String(const QString& text) {
    // The UTF-8 bytes stay alive in utf8 until the call returns, as the view passed on requires.
    const QByteArray utf8 = text.toUtf8();
    return String(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

TJsonWriter& TJsonWriter::Number(double x) {
    Value(JsonNumber(x));
    return *this;
}

TJsonWriter& TJsonWriter::Integer(std::int64_t x) {
    Value(JsonNumber(x));
    return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
    Value(value ? "true" : "false");
    return *this;
}

TJsonWriter& TJsonWriter::Null() {
    Value("null");
    return *this;
}

}  // namespace kelvaron
