// Font names of the form "[FAMILY] WEIGHT STYLE" matched to installed faces
// through fontconfig, kept while the device lives.
#pragma once

#include <cairo.h>

#include <string_view>

#include "charsets.h"

namespace zlunx2 {

// What a font name asks for, read without fontconfig.
struct FontRequest {
    const char* family = "Liberation Sans";  // the installed family chosen
    int weight = 80;                         // fontconfig weight
    int slant = 0;                           // fontconfig slant
    Charset charset = Charset::Windows1252;
    char own[64] = {};  // a family the classic names do not cover, asked for first
};

FontRequest parseFontName(std::string_view name);

// How a document that holds text as text names a face: the family that
// fontconfig chose, with fallbacks, as a font-family list, and its CSS weight
// and style.
struct FaceNames {
    char family[192] = {};
    int weight = 400;
    const char* style = "normal";
};

// The names of a face that FontCache made; null for any other face.
const FaceNames* faceNames(cairo_font_face_t* face);

// The face at 1000 units to the em, unhinted, so its outlines and advances
// scale with whatever they are drawn at; the caller destroys it, and checks
// its status.
cairo_scaled_font_t* unitScaledFont(cairo_font_face_t* face);

class FontCache {
public:
    static constexpr int kSlots = 16;
    FontCache() = default;
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The slot of the face for this name; -1 when none could be made.
    int find(std::string_view name);
    cairo_font_face_t* face(int slot) const { return slots_[slot].face; }
    Charset charset(int slot) const { return slots_[slot].charset; }
    // Cap height per unit of font size (measured on "H").
    double capRatio(int slot);

private:
    struct Slot {
        char name[64] = {};
        int length = -1;
        cairo_font_face_t* face = nullptr;
        Charset charset = Charset::Windows1252;
        double capRatio = 0;
        unsigned used = 0;
    };
    Slot slots_[kSlots];
    unsigned clock_ = 0;
};

}  // namespace zlunx2
