/*
 * Tests the JSON text of two things: JsonString, which quotes and escapes a single value, and
 * TJsonWriter, which builds a document call by call. A container opens with BeginObject or
 * BeginArray and a layout, and End closes the innermost one still open. Inside an object, Key
 * comes before each value. Every call returns the writer, so a key and its value chain on one
 * line. Text gives the text built so far, with no final line break. The layout of each container
 * decides the blanks around its own members: Lines, OneLine or Compact.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "app/json_writer.h"

namespace kelvaron {
namespace {

TEST(JsonString, QuotesAndEscapes) {
    const struct {
        std::string_view text;
        const char* json;
    } cases[] = {
        {"Wolf Moon", R"("Wolf Moon")"},
        {"", R"("")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"0.5181\u00B0", "\"0.5181\u00B0\""},  // UTF-8 passes through
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}


// The panel's layout: one member per line, a nested object indented once
// more, its closing brace back at its key's level.
TEST(TJsonWriter, LinesNestAndIndentTwoSpacesALevel) {
    TJsonWriter json;
    // Lines puts each member of this object on its own line, indented two spaces for each level of
    // nesting.
    json.BeginObject(TJsonLayout::Lines);
    json.Key("julianDate").Number(2460324.5);
    json.Key("lunation").Integer(1250);
    // This nested Lines object sits at depth two, so its members get four spaces.
    json.Key("texts").BeginObject(TJsonLayout::Lines);
    json.Key("valUTC").String("00:00:00 15 January 2024");
    // String also takes a QString and writes it the same way as narrow text.
    json.Key("valLocal").String(QStringLiteral("01:00:00 15 January 2024"));
    // End closes only the inner object. Its brace goes back to the key's two-space indent, and the
    // next outer member follows after ",\n".
    json.End();
    json.Key("blueMoon").Bool(false);
    json.End();
    EXPECT_EQ(json.Text(),
              "{\n"
              "  \"julianDate\": 2460324.5,\n"
              "  \"lunation\": 1250,\n"
              "  \"texts\": {\n"
              "    \"valUTC\": \"00:00:00 15 January 2024\",\n"
              "    \"valLocal\": \"01:00:00 15 January 2024\"\n"
              "  },\n"
              "  \"blueMoon\": false\n"
              "}");
}

// The phases' layout: an array with one element per line, each element an
// object on one line.
TEST(TJsonWriter, OneLineObjectsInALinesArray) {
    TJsonWriter json;
    json.BeginArray(TJsonLayout::Lines);
    for (const char* phase : {"new", "full"}) {
        // A OneLine object inside a Lines array keeps all its members on one line, separated by ",
        // " with ": " after each key. The array still gives each element its own indented line.
        json.BeginObject(TJsonLayout::OneLine);
        json.Key("phase").String(phase);
        json.Key("blueMoon").Bool(true);
        json.Key("fullMoonName").Null();
        json.End();
    }
    json.End();
    EXPECT_EQ(json.Text(),
              "[\n"
              "  {\"phase\": \"new\", \"blueMoon\": true, \"fullMoonName\": null},\n"
              "  {\"phase\": \"full\", \"blueMoon\": true, \"fullMoonName\": null}\n"
              "]");
}

TEST(TJsonWriter, CompactHasNoBlanks) {
    TJsonWriter json;
    // Compact writes ":" and "," with no blank after either, and no line breaks at any depth.
    json.BeginObject(TJsonLayout::Compact);
    json.Key("host").String("127.0.0.1");
    json.Key("port").Integer(123);
    json.Key("offsets").BeginArray(TJsonLayout::Compact);
    // Array elements need no Key, so the values chain straight on.
    json.Number(0.25).Number(-1.5);
    json.End();
    json.Key("reason").Null();
    json.End();
    EXPECT_EQ(json.Text(), R"({"host":"127.0.0.1","port":123,"offsets":[0.25,-1.5],"reason":null})");
}

TEST(TJsonWriter, EmptyContainersAreTwoCharactersInEveryLayout) {
    // Each layout puts an empty object and an empty array inside an array. The empty ones always
    // come out as "{}" and "[]". Only the outer array, which has members, spreads out according to
    // its layout.
    for (const TJsonLayout layout : {TJsonLayout::Lines, TJsonLayout::OneLine, TJsonLayout::Compact}) {
        TJsonWriter json;
        json.BeginArray(layout);
        json.BeginObject(layout).End();
        json.BeginArray(layout).End();
        json.End();
        // For example, with Lines the whole text is "[\n  {},\n  []\n]".
        const std::string separator = layout == TJsonLayout::Lines     ? ",\n  "
                                      : layout == TJsonLayout::OneLine ? ", "
                                                                       : ",";
        const std::string open = layout == TJsonLayout::Lines ? "[\n  " : "[";
        const std::string close = layout == TJsonLayout::Lines ? "\n]" : "]";
        EXPECT_EQ(json.Text(), open + "{}" + separator + "[]" + close);
    }
}

// Numbers as the commands have always written them: the shortest text that
// reads back as the same double, never in the locale's form, and null where
// JSON has no number.
TEST(TJsonWriter, NumbersReadBackExactly) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {2460324.5, "2460324.5"},
        {0.1, "0.1"},
        {-7.7777, "-7.7777"},
        {1e-7, "1e-07"},
        {5336962.273397774, "5336962.273397774"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        TJsonWriter json;
        json.BeginArray(TJsonLayout::Compact).Number(c.x).End();
        EXPECT_EQ(json.Text(), std::string("[") + c.text + "]") << c.text;
    }
    TJsonWriter json;
    // 9007199254740993 is 2^53 + 1, which no double can hold. Integer must write it without
    // passing through a double.
    json.BeginArray(TJsonLayout::Compact).Integer(-23772).Integer(9007199254740993LL).End();
    EXPECT_EQ(json.Text(), "[-23772,9007199254740993]");
}

TEST(TJsonWriter, KeysAndStringsAreEscapedAndQStringsWrittenAsUtf8) {
    TJsonWriter json;
    json.BeginObject(TJsonLayout::OneLine);
    // Key escapes the quote in a key just as String does in a value.
    json.Key("a\"b").String(QStringLiteral("0.5181\u00B0 \u0394T \"x\""));
    json.End();
    EXPECT_EQ(json.Text(), "{\"a\\\"b\": \"0.5181\u00B0 \u0394T \\\"x\\\"\"}");
}

}  // namespace
}  // namespace kelvaron
