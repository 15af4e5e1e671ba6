// Font names to faces. The family part names one of the classic families in
// any spelling (SWISS:HELVETICA, ROMAN:TIMES, MODERN:COURIER, Symbol) or an
// installed family; the words after it are weight and style names.
#include "fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <new>

namespace zlunx2 {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes have to be identical.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

struct Word {
    std::string_view name;
    int value;
};

// Families by any of their names; what is left out goes to fontconfig as it stands.
constexpr struct {
    std::string_view name;
    const char* family;
} kFamilies[] = {
    {"SWISS", "Liberation Sans"},     {"HELVETICA", "Liberation Sans"},
    {"ARIAL", "Liberation Sans"},     {"SANS", "Liberation Sans"},
    {"SANSSERIF", "Liberation Sans"}, {"ROMAN", "Liberation Serif"},
    {"TIMES", "Liberation Serif"},    {"SERIF", "Liberation Serif"},
    {"MODERN", "Liberation Mono"},    {"COURIER", "Liberation Mono"},
    {"MONO", "Liberation Mono"},      {"MONOSPACE", "Liberation Mono"},
    {"SYMBOL", "DejaVu Sans"},
};

// These are fontconfig weights, not CSS ones: bold is 200 here and becomes 700 in namesOf.
constexpr Word kWeights[] = {
    {"THIN", FC_WEIGHT_THIN},
    {"HAIRLINE", FC_WEIGHT_THIN},
    {"EXTRALIGHT", FC_WEIGHT_EXTRALIGHT},
    {"ULTRALIGHT", FC_WEIGHT_EXTRALIGHT},
    {"LIGHT", FC_WEIGHT_LIGHT},
    {"BOOK", FC_WEIGHT_BOOK},
    {"REGULAR", FC_WEIGHT_REGULAR},
    {"NORMAL", FC_WEIGHT_REGULAR},
    {"PLAIN", FC_WEIGHT_REGULAR},
    {"MEDIUM", FC_WEIGHT_MEDIUM},
    {"DEMI", FC_WEIGHT_DEMIBOLD},
    {"DEMIBOLD", FC_WEIGHT_DEMIBOLD},
    {"SEMIBOLD", FC_WEIGHT_DEMIBOLD},
    {"BOLD", FC_WEIGHT_BOLD},
    {"EXTRABOLD", FC_WEIGHT_EXTRABOLD},
    {"ULTRABOLD", FC_WEIGHT_EXTRABOLD},
    {"HEAVY", FC_WEIGHT_HEAVY},
    {"BLACK", FC_WEIGHT_BLACK},
};

constexpr Word kSlants[] = {
    {"ITALIC", FC_SLANT_ITALIC},
    {"OBLIQUE", FC_SLANT_OBLIQUE},
    {"SLANTED", FC_SLANT_OBLIQUE},
    {"UPRIGHT", FC_SLANT_ROMAN},
};

// A hyphen splits words too, so "DEMI-BOLD" is read as DEMI and then BOLD, and the later word
// decides the weight.
bool isSeparator(char c) { return c == ' ' || c == ':' || c == ',' || c == '-' || c == '\t'; }

// Reads one word's meaning into the request; false when it means nothing here.
bool applyWord(std::string_view word, FontRequest& request) {
    // The comma expression stores the value and returns true. A later word of the same sort
    // overwrites an earlier one.
    for (const Word& w : kWeights)
        if (equalFold(word, w.name)) return request.weight = w.value, true;
    for (const Word& s : kSlants)
        if (equalFold(word, s.name)) return request.slant = s.value, true;
    return false;
}

template <typename Visit>
void eachWord(std::string_view text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // Trailing separators leave end equal to i, so no empty word is visited. The words are
        // views into the text and live no longer than it does.
        if (end > i) visit(text.substr(i, end - i));
        i = end;
    }
}

// Cairo tells user data apart by the address of the key, so its content does not matter.
const cairo_user_data_key_t kNamesKey = {};

void destroyNames(void* names) { delete static_cast<FaceNames*>(names); }

// Appends 'name' to a font-family list, leaving out what would need escaping.
void addFamily(FaceNames& names, size_t& used, const char* name) {
    char quoted[sizeof names.family];
    size_t n = 0;
    quoted[n++] = '\'';
    // Leaves room for the closing quote. Bytes from 0x80 up are kept, which lets UTF-8 names
    // through; the cast stops them from comparing as negative.
    for (const char* c = name; *c != '\0' && n + 2 < sizeof quoted; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && std::strchr("'\"\\<>&", *c) == nullptr)
            quoted[n++] = *c;
    quoted[n++] = '\'';
    // Two characters are just the quotes, so nothing of the name was left. A name that does not
    // fit with its separator is dropped whole, never cut short.
    if (n == 2 || used + n + 2 >= sizeof names.family) return;
    if (used > 0) {
        std::memcpy(names.family + used, ", ", 2);
        used += 2;
    }
    std::memcpy(names.family + used, quoted, n);
    used += n;
    names.family[used] = '\0';
}

// The names of the face fontconfig matched for the request.
FaceNames* namesOf(FcPattern* match, const FontRequest& request) {
    auto* names = new (std::nothrow) FaceNames;
    if (names == nullptr) return nullptr;
    FcChar8* chosen = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &chosen) != FcResultMatch) chosen = nullptr;
    // This points into the pattern's own storage, so the match must outlive this function;
    // addFamily copies the text.
    const char* family = chosen != nullptr ? reinterpret_cast<const char*>(chosen) : request.family;
    size_t used = 0;
    addFamily(*names, used, family);
    // When fontconfig put another family in place of the one asked for, both are listed, the
    // chosen one first.
    if (request.own[0] != '\0' && !equalFold(request.own, family))
        addFamily(*names, used, request.own);
    // A generic family for a viewer that has none of them.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    const std::string_view name(family);
    const char* generic = "sans-serif";
    // The name test covers a match that reports no spacing. A family with both "Serif" and "Sans"
    // in its name stays sans-serif.
    if (spacing == FC_MONO ||
        (request.own[0] == '\0' && std::strcmp(request.family, "Liberation Mono") == 0))
        generic = "monospace";
    else if (name.find("Serif") != std::string_view::npos &&
             name.find("Sans") == std::string_view::npos)
        generic = "serif";
    const size_t length = std::strlen(generic);
    if (used + length + 2 < sizeof names->family) {
        if (used > 0) std::memcpy(names->family + used, ", ", 2), used += 2;
        std::memcpy(names->family + used, generic, length + 1);
    }
    int weight = request.weight, slant = request.slant;
    double fractional = 0;
    // The getters leave their target alone when they fail, so the requested weight and slant stand
    // if the match has none.
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) != FcResultMatch &&
        FcPatternGetDouble(match, FC_WEIGHT, 0, &fractional) == FcResultMatch)
        weight = static_cast<int>(fractional);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // Rounds to the nearest hundred: 380 becomes 430 / 100 * 100 = 400. The next line holds the
    // result between 100 and 900.
    const int css = (FcWeightToOpenType(weight) + 50) / 100 * 100;
    names->weight = css < 100 ? 100 : css > 900 ? 900 : css;
    // Fontconfig's oblique is a larger number than its italic, so it has to be tested first.
    names->style = slant >= FC_SLANT_OBLIQUE  ? "oblique"
                   : slant >= FC_SLANT_ITALIC ? "italic"
                                              : "normal";
    return names;
}

}  // namespace

// The names belong to the face and are gone once its last reference is dropped.
const FaceNames* faceNames(cairo_font_face_t* face) {
    return face != nullptr
               ? static_cast<const FaceNames*>(cairo_font_face_get_user_data(face, &kNamesKey))
               : nullptr;
}

// "[SWISS:HELVETICA] BOLD ITALIC" splits into "SWISS:HELVETICA" and " BOLD ITALIC": SWISS picks
// Liberation Sans, HELVETICA changes nothing more, and the rest sets weight 200 and slant 100.
FontRequest parseFontName(std::string_view name) {
    FontRequest request;
    std::string_view family = name, rest;
    if (!name.empty() && name.front() == '[') {
        const size_t close = name.find(']');
        // Without a closing bracket everything after the opening one is the family part.
        family = name.substr(1, close == std::string_view::npos ? name.size() - 1 : close - 1);
        rest = close == std::string_view::npos ? std::string_view{} : name.substr(close + 1);
    }
    bool known = false;
    std::string_view own;
    eachWord(family, [&](std::string_view word) {
        // Style words count in the family part as well, so "Courier Bold" without brackets still
        // comes out bold.
        if (applyWord(word, request)) return;
        for (const auto& f : kFamilies) {
            // The first classic name decides both family and character set; later ones are passed
            // over.
            if (!known && equalFold(word, f.name)) {
                request.family = f.family;
                request.charset =
                    equalFold(word, "SYMBOL") ? Charset::Symbol : Charset::Windows1252;
                known = true;
            }
        }
        if (own.empty()) own = word;
    });
    eachWord(rest, [&](std::string_view word) { applyWord(word, request); });
    // Used only when no word was a classic name. The size test keeps one byte of the zeroed array
    // as the terminator.
    if (!known && !own.empty() && own.size() < sizeof request.own)
        std::memcpy(request.own, own.data(), own.size());
    return request;
}

FontCache::~FontCache() {
    for (Slot& slot : slots_)
        if (slot.face != nullptr) cairo_font_face_destroy(slot.face);
}

// Returns a cached face or makes one in the least recently used slot. A slot number is good only
// until a later call reuses that slot, so it must not be kept across calls without care.
int FontCache::find(std::string_view name) {
    // Cut before both the lookup and the parsing, so that equal keys always stand for the same
    // request.
    if (name.size() > sizeof slots_[0].name) name = name.substr(0, sizeof slots_[0].name);
    int victim = 0;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        // An unfilled slot has length -1 and matches nothing, not even an empty name.
        if (slot.length == static_cast<int>(name.size()) &&
            std::memcmp(slot.name, name.data(), name.size()) == 0) {
            slot.used = ++clock_;
            return i;
        }
        // Unfilled slots have used 0 while the clock hands out values from 1, so they are taken
        // before any face is thrown out.
        if (slot.used < slots_[victim].used) victim = i;
    }

    const FontRequest request = parseFontName(name);
    FcPattern* pattern = FcPatternCreate();
    // The failure returns from here on leave the cache as it was. The name is not remembered, so
    // the next call tries again.
    if (pattern == nullptr) return -1;
    // Fontconfig prefers families in the order they are added: the requested one first, then the
    // classic one as a fallback.
    if (request.own[0] != '\0')
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.own));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, request.weight);
    FcPatternAddInteger(pattern, FC_SLANT, request.slant);
    // FcFontMatch expects both substitutions to have been applied to the pattern, the
    // configuration's before the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return -1;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face != nullptr) cairo_font_face_destroy(face);
        FcPatternDestroy(match);
        return -1;
    }
    // Without its names the face still draws; text then goes into svg as outlines.
    FaceNames* names = namesOf(match, request);
    FcPatternDestroy(match);
    // Once attached, the names are freed by cairo together with the face; if attaching fails they
    // are still owned here.
    if (names != nullptr && cairo_font_face_set_user_data(face, &kNamesKey, names, destroyNames) !=
                                CAIRO_STATUS_SUCCESS)
        delete names;

    Slot& slot = slots_[victim];
    if (slot.face != nullptr) cairo_font_face_destroy(slot.face);
    // The reset also clears capRatio, so the new face is measured afresh.
    slot = Slot{};
    std::memcpy(slot.name, name.data(), name.size());
    slot.length = static_cast<int>(name.size());
    slot.face = face;
    slot.charset = request.charset;
    slot.used = ++clock_;
    return victim;
}

cairo_scaled_font_t* unitScaledFont(cairo_font_face_t* face) {
    cairo_matrix_t size, identity;
    // At size 1000 with an identity matrix, extents come out in thousandths of the em. Hinting is
    // off because it would round them to whole pixels.
    cairo_matrix_init_scale(&size, 1000, 1000);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    return font;
}

double FontCache::capRatio(int slot) {
    Slot& s = slots_[slot];
    // Zero means not measured yet. The slot must hold a face, so -1 from find may not be passed.
    if (s.capRatio > 0) return s.capRatio;
    // Stored before measuring, so a face that cannot be measured keeps this value and is not tried
    // again.
    s.capRatio = 0.72;
    cairo_scaled_font_t* font = unitScaledFont(s.face);
    if (cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS) {
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(font, "H", &extents);
        // An "H" 729 units high gives 0.729. Heights outside the range, such as 0 for an empty
        // glyph, keep the default.
        if (extents.height > 100 && extents.height < 2000) s.capRatio = extents.height / 1000;
    }
    cairo_scaled_font_destroy(font);
    return s.capRatio;
}

}  // namespace zlunx2
