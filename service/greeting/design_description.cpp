/*
 * Parses and checks the text of a design.toml into a DesignDescription. ReadDesignFile parses the
 * text with toml++ and hands the table to Describe. Describe refuses unknown keys at the top level
 * and in [text], then reads each field through small helpers. Each helper either returns a checked
 * value or throws a Fault through Refuse, and that Fault carries "line N: " when the node knows
 * its line. ReadDesignFile turns both toml parse errors and Faults into the fault string. The
 * fields are read in a fixed order, so when a file has several faults, that order decides which
 * one is reported.
 */
#include "service/greeting/design_description.h"

#include <cmath>
#include <set>
#include <utility>

#include <toml++/toml.h>

#include "service/greeting/utf8.h"

namespace {

// Bounds that keep a hand-edited file from asking for what cannot be drawn.
constexpr std::size_t kMaxMessageCharacters = 24;
constexpr std::size_t kMaxFaces = 12;
constexpr std::size_t kMaxFaceNameBytes = 100;
constexpr std::size_t kMaxFileNameBytes = 100;
constexpr int kSmallestTextSize = 8;
constexpr int kLargestTextSize = 200;
constexpr double kLargestShadowOffset = 16;
constexpr double kSmallestBoxSide = 16;

// Thrown only by the helpers here and caught only in ReadDesignFile.
struct Fault {
    std::string text;
};

// A source line of 0 means no position is known, and then no prefix is given.
std::string Where(const toml::node& node)
{
    const auto line = node.source().begin.line;
    return line > 0 ? "line " + std::to_string(line) + ": " : "";
}

// Marked noreturn so that callers such as NumberOf may end with this call and no return value.
[[noreturn]] void Refuse(const toml::node& node, const std::string& text)
{
    throw Fault{Where(node) + text};
}

// Every key the file may hold; anything else is a misspelling to point out,
// not to pass over.
void RefuseUnknownKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const std::string& prefix)
{
    // Reports the first unknown key in the table's own order; with the prefix "text.", a stray key
    // reads as "unknown key \"text.colour\"".
    for (const auto& [key, value] : table) {
        bool found = false;
        for (std::string_view name : known) found = found || key.str() == name;
        if (!found) Refuse(value, "unknown key \"" + prefix + std::string(key.str()) + "\"");
    }
}

const toml::node& Required(const toml::table& table, std::string_view key, const std::string& prefix)
{
    const toml::node* node = table.get(key);
    // A missing key has no node and so no line, which is why this fault carries no "line N: ".
    if (!node) throw Fault{"the key \"" + prefix + std::string(key) + "\" is missing"};
    return *node;
}

std::string StringOf(const toml::node& node, const std::string& key)
{
    const auto* value = node.as_string();
    if (!value) Refuse(node, "\"" + key + "\" must be a string");
    return value->get();
}

double NumberOf(const toml::node& node, const std::string& key)
{
    // Whole numbers are taken as numbers too; a floating value is accepted only when finite, so
    // nan and inf are refused.
    if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
    if (const auto* floating = node.as_floating_point()) {
        if (std::isfinite(floating->get())) return floating->get();
    }
    Refuse(node, "\"" + key + "\" must be a number");
}

int IntegerIn(const toml::node& node, const std::string& key, std::int64_t low, std::int64_t high)
{
    const auto* value = node.as_integer();
    if (!value) Refuse(node, "\"" + key + "\" must be a whole number");
    // The range is inclusive and is checked on the 64-bit value before the cast, so an id of
    // 1000000000 is refused rather than cut down to fit an int.
    if (value->get() < low || value->get() > high) {
        Refuse(node, "\"" + key + "\" must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(value->get());
}

std::vector<double> NumbersOf(const toml::node& node, const std::string& key, std::size_t count,
                              const std::string& spelled)
{
    const auto* array = node.as_array();
    // Something that is not an array, or an array of the wrong length, is refused before any
    // element is looked at; after that every element must be a number.
    if (!array || array->size() != count) Refuse(node, "\"" + key + "\" must be " + spelled);
    std::vector<double> numbers;
    for (const toml::node& element : *array) numbers.push_back(NumberOf(element, key));
    return numbers;
}

DesignColour ColourOf(const toml::node& node, const std::string& key)
{
    const std::string text = StringOf(node, key);
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // The string must be '#' followed by 6 or 8 hex digits of either case; "#ff8080" gives red
    // 255, green 128, blue 128 and alpha 255, and "#ff808080" gives alpha 128.
    bool digits = (text.size() == 7 || text.size() == 9) && text[0] == '#';
    for (std::size_t i = 1; digits && i < text.size(); ++i) digits = hex(text[i]) >= 0;
    if (!digits) Refuse(node, "\"" + key + "\" must be a colour such as \"#ff8080\", or \"#ff808080\" with its opacity");
    // Joins two hex digits, the high one first.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(hex(text[at]) * 16 + hex(text[at + 1])); };
    return DesignColour{byte(1), byte(3), byte(5), text.size() == 9 ? byte(7) : std::uint8_t{255}};
}

// A file beside design.toml: a plain name, never a path out of the folder.
std::string FileNameOf(const toml::node& node, const std::string& key)
{
    const std::string name = StringOf(node, key);
    // Only letters, digits, '.', '-' and '_' pass, so no separator can appear; a leading '.' is
    // refused too, so the name stays inside the folder. The ".png" ending is case-sensitive, so
    // "a.PNG" is refused.
    bool plain = !name.empty() && name.size() <= kMaxFileNameBytes && name[0] != '.';
    for (char c : name) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_');
    }
    if (!plain || !name.ends_with(".png")) {
        Refuse(node, "\"" + key + "\" must name a .png file in the design's folder (letters, digits, '.', '-', '_')");
    }
    return name;
}

std::string MessageOf(const toml::node& node)
{
    const std::string message = StringOf(node, "message");
    // The message is checked as UTF-8 before its code points are counted.
    if (!IsValidUtf8(message)) Refuse(node, "\"message\" is not valid UTF-8");
    std::size_t characters = 0;
    bool printable = true;
    // Counts code points, not bytes: "嫁给我吧" is 4 characters but 12 bytes. Any code point below
    // 0x20, and 0x7F, makes the message unprintable, so a newline or a tab is refused. Returning
    // true keeps the walk going.
    ForEachCodePoint(message, [&](char32_t code) {
        ++characters;
        printable = printable && code >= 0x20 && code != 0x7F;
        return true;
    });
    if (characters == 0 || characters > kMaxMessageCharacters || !printable) {
        Refuse(node, "\"message\" must be 1 to " + std::to_string(kMaxMessageCharacters) +
                         " characters on one line");
    }
    return message;
}

std::vector<std::string> FacesOf(const toml::node& node)
{
    const auto* array = node.as_array();
    // An empty list, a list longer than 12, or something that is not a list is refused here.
    if (!array || array->empty() || array->size() > kMaxFaces) {
        Refuse(node, "\"faces\" must list 1 to " + std::to_string(kMaxFaces) + " font families");
    }
    std::vector<std::string> faces;
    std::set<std::string> seen;
    for (const toml::node& element : *array) {
        const std::string face = StringOf(element, "faces");
        if (face.empty() || face.size() > kMaxFaceNameBytes || !IsValidUtf8(face)) {
            Refuse(element, "a face must be a family's name such as \"Noto Sans CJK SC\"");
        }
        // Duplicates are found by exact bytes, so two spellings of a name that differ only in case
        // both pass.
        if (!seen.insert(face).second) Refuse(element, "the face \"" + face + "\" is listed twice");
        faces.push_back(face);
    }
    return faces;
}

DesignBox BoxOf(const toml::node& node)
{
    const std::vector<double> box = NumbersOf(node, "text.box", 4, "[x, y, width, height]");
    const DesignBox result{box[0], box[1], box[2], box[3]};
    // A box smaller than 16 on either side, including one of negative size, is refused. So is a
    // box that crosses the 752 by 288 area: for example, x 700 with width 60 reaches 760 and is
    // refused.
    if (result.width < kSmallestBoxSide || result.height < kSmallestBoxSide || result.x < 0 || result.y < 0 ||
        result.x + result.width > kDesignWidth || result.y + result.height > kDesignHeight) {
        Refuse(node, "\"text.box\" must lie inside the picture's " + std::to_string(kDesignWidth) + "x" +
                         std::to_string(kDesignHeight) + " and be at least " +
                         std::to_string(static_cast<int>(kSmallestBoxSide)) + " each way");
    }
    return result;
}

DesignDescription Describe(const toml::table& file)
{
    RefuseUnknownKeys(file, {"id", "message", "art", "card-art", "faces", "text"}, "");
    DesignDescription design;
    design.id = IntegerIn(Required(file, "id", ""), "id", 1, kLargestDesignId);
    design.message = MessageOf(Required(file, "message", ""));
    design.art = FileNameOf(Required(file, "art", ""), "art");
    // The card art is optional, and without it cardArt stays empty.
    if (const toml::node* card = file.get("card-art")) design.cardArt = FileNameOf(*card, "card-art");
    design.faces = FacesOf(Required(file, "faces", ""));

    const toml::node& textNode = Required(file, "text", "");
    const toml::table* text = textNode.as_table();
    if (!text) Refuse(textNode, "\"text\" must be a table ([text])");
    RefuseUnknownKeys(*text,
                      {"box", "message-size", "solo-message-size", "name-colour", "message-colour", "shadow-colour",
                       "shadow-offset"},
                      "text.");
    const std::string in = "text.";
    design.textBox = BoxOf(Required(*text, "box", in));
    design.messageSize =
        IntegerIn(Required(*text, "message-size", in), "text.message-size", kSmallestTextSize, kLargestTextSize);
    design.soloMessageSize = IntegerIn(Required(*text, "solo-message-size", in), "text.solo-message-size",
                                       kSmallestTextSize, kLargestTextSize);
    design.nameColour = ColourOf(Required(*text, "name-colour", in), "text.name-colour");
    design.messageColour = ColourOf(Required(*text, "message-colour", in), "text.message-colour");
    design.shadowColour = ColourOf(Required(*text, "shadow-colour", in), "text.shadow-colour");
    const toml::node& offsetNode = Required(*text, "shadow-offset", in);
    const std::vector<double> offset = NumbersOf(offsetNode, "text.shadow-offset", 2, "[x, y]");
    // Each offset may be from -16 to 16, ends included.
    for (double d : offset) {
        if (std::abs(d) > kLargestShadowOffset) {
            Refuse(offsetNode, "\"text.shadow-offset\" must be within " +
                                   std::to_string(static_cast<int>(kLargestShadowOffset)) + " each way");
        }
    }
    design.shadowOffset = {offset[0], offset[1]};
    return design;
}

}  // namespace

DesignFileReading ReadDesignFile(std::string_view text)
{
    try {
        // toml::parse throws toml::parse_error on bad syntax, which the first catch below turns
        // into a fault.
        const toml::table file = toml::parse(text);
        return {Describe(file), {}};
    } catch (const toml::parse_error& error) {
        // Gives the same "line N: " prefix as Where, so parse faults and check faults read alike.
        const auto line = error.source().begin.line;
        return {std::nullopt, (line > 0 ? "line " + std::to_string(line) + ": " : "") + std::string(error.description())};
    } catch (const Fault& fault) {
        return {std::nullopt, fault.text};
    }
}
