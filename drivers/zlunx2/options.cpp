// Option strings: "key=value" or "key", separated by commas.
#include "options.h"

#include <charconv>

#include "duv/gdsf.h"

namespace zlunx2 {

namespace {

// One entry of the table that slotByName() searches; the table is built from CGI_SLOT_LIST, so a
// slot added there gets its name here too.
struct SlotName {
    int slot;
    std::string_view name;
};

// #name quotes the macro's argument and the compiler joins the neighbouring literals, so an entry
// named Polyline is stored as "CgiPolyline".
#define ZLUNX2_SLOT_NAME(number, name) {number, "Cgi" #name},
constexpr SlotName kSlotNames[] = {CGI_SLOT_LIST(ZLUNX2_SLOT_NAME)};
#undef ZLUNX2_SLOT_NAME

// A whole decimal number within [low, high].
bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
    // from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    // Comparing ptr with end refuses trailing text such as "12x", and a number too large for long
    // long shows in ec. value may be written even when the range test fails, so callers use it
    // only after true.
    return !text.empty() && parsed.ec == std::errc{} && parsed.ptr == end && value >= low &&
           value <= high;
}

bool parseInt16(std::string_view text, int16_t& value) {
    long long number = 0;
    if (!parseNumber(text, INT16_MIN, INT16_MAX, number)) return false;
    value = static_cast<int16_t>(number);
    return true;
}

// Splits off the text up to `separator`; the rest stays in `text`.
std::string_view take(std::string_view& text, char separator) {
    // Without a separator the whole text is the head and nothing stays behind. "3:1:-5" split at
    // ':' gives "3" and leaves "1:-5".
    const size_t at = text.find(separator);
    const std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return head;
}

// "SLOT:N:CODE[:DETAIL]"
bool parseRule(std::string_view text, ErrorRule& rule) {
    const std::string_view slotText = take(text, ':');
    const std::string_view nthText = take(text, ':');
    const std::string_view codeText = take(text, ':');
    const std::string_view detailText = text;
    long long number = 0;
    // A number in range is taken as the slot itself; other text is looked up as a name.
    if (parseNumber(slotText, 0, CGI_MIN_SLOTS - 1, number))
        rule.slot = static_cast<int>(number);
    else if ((rule.slot = slotByName(slotText)) < 0)
        return false;
    if (!parseNumber(nthText, 1, UINT32_MAX, number)) return false;
    rule.nth = static_cast<uint32_t>(number);
    if (!parseInt16(codeText, rule.code)) return false;
    rule.detail = 0;
    return detailText.empty() || parseInt16(detailText, rule.detail);
}

bool applyOption(std::string_view option, Controls& controls) {
    std::string_view value = option;
    const std::string_view key = take(value, '=');
    // Sizes are compared because value is empty for both "append" and "append="; only the second
    // counts as having a value, and is refused.
    const bool hasValue = option.size() > key.size();
    if (key == "append") {
        controls.append = true;
        return !hasValue;
    }
    if (key == "open") return parseInt16(value, controls.openStatus);
    if (key == "close") return parseInt16(value, controls.closeStatus);
    if (key == "closedriver") return parseInt16(value, controls.closeDriverStatus);
    if (key == "unload") return parseInt16(value, controls.unloadAnswer);
    if (key == "text-as-paths") {
        controls.textAsPaths = true;
        return !hasValue;
    }
    if (key == "dpi") {
        long long dpi = 0;
        if (!parseNumber(value, 1, 4800, dpi)) return false;
        controls.dpi = static_cast<int>(dpi);
        return true;
    }
    if (key == "width" || key == "height") {
        long long pixels = 0;
        if (!parseNumber(value, 1, 32767, pixels)) return false;
        (key == "width" ? controls.width : controls.height) = static_cast<int>(pixels);
        return true;
    }
    if (key == "error") {
        if (controls.ruleCount == ZLUNX2_MAX_RULES) return false;
        // The rule is parsed straight into the next free entry. ruleCount grows on success alone,
        // so a half-parsed rule stays outside the counted ones.
        if (!parseRule(value, controls.rules[controls.ruleCount])) return false;
        ++controls.ruleCount;
        return true;
    }
    return false;
}

}  // namespace

int slotByName(std::string_view name) {
    for (const SlotName& entry : kSlotNames)
        if (entry.name == name) return entry.slot;
    return -1;
}

bool applyOptions(std::string_view text, Controls& controls) {
    while (!text.empty()) {
        const std::string_view option = take(text, ',');
        // A doubled or leading comma gives an empty piece, which is no error.
        if (option.empty()) continue;
        if (!applyOption(option, controls)) return false;
    }
    return true;
}

}  // namespace zlunx2
