// The output device layer: the interpret structure's per-import fields, the
// loaded output driver and its device and picture calls, and status, progress,
// stop and error reporting to the host.
#pragma once

#include <cstdint>

#include "duv/gdsf.h"
#include "duv/host.h"
#include "duv/results.h"

// Fills the host links of the interpret structure from the import record.
void SetInterpretStructure(InterpretStructure* structure, const HostImportRecord* record);

// Driver loading: a null library loads the default driver found along the
// search list. A library given by the caller passes into the binding on
// success and stays the caller's on failure.
DriverBinding* OpenGDSF(ZelLibrary* library);
// Closes the driver, unloads it unless "UnLoadGDSF" says otherwise and frees
// the binding; the driver's close status, sign-extended.
int32_t CloseGDSF(DriverBinding* binding);

// Device and picture calls on the structure's lpDriver; result codes.
int32_t OpenDevice(InterpretStructure* structure);
int32_t CloseDevice(InterpretStructure* structure);
int32_t BeginPic(InterpretStructure* structure, const char* title);
int32_t BeginPicBody(InterpretStructure* structure);
int32_t EndPic(InterpretStructure* structure);
// realForm 0: the cells of rect hold 16-bit values. Mode 1 means the caller
// has sent CgiViewportSpecMode already.
void SetViewport(InterpretStructure* structure, int32_t realForm, const DriverRect* rect,
                 int16_t mode);
// rgb: count red, green, blue byte triples.
int32_t SetColorTable(InterpretStructure* structure, int16_t start, int32_t count,
                      const uint8_t* rgb);
int32_t SetBackgroundColor(InterpretStructure* structure, const uint8_t* rgb);

// The host's answer to the stop confirmation, asked once a progress report
// was answered non-zero.
int32_t confirmStop(StatusCallback callback, ZelWord context);
// The host's status callback; 0 without one. A progress report answered
// non-zero is followed by the stop confirmation, whose answer counts.
// Inline: it runs after every record.
inline int32_t CallGetSet_Status(StatusCallback callback, ZelWord context, int32_t kind,
                                 int32_t code, int32_t a, int32_t b, int32_t c, int32_t* block) {
    if (callback == nullptr) return 0;
    const int32_t answer = callback(context, kind, code, a, b, c, block);
    // A stop request takes effect only when the host confirms it.
    if (answer != 0 && kind == ZEL_STATUS_PROGRESS && code == 0)
        return confirmStop(callback, context);
    return answer;
}
// esc_chk as a pass over the records asks it: the host's status block stays
// as it is for a whole pass, so the pass finds the callback once.
struct StopQuestion {
    // Without a callback the question goes to one that never asks to stop,
    // so that asking needs no test.
    StatusCallback callback = &neverStop;
    ZelWord context = 0;

    explicit StopQuestion(const InterpretStructure* structure) {
        if (const HostStatusBlock* status = structure->lpStatus;
            status != nullptr && status->lpfnStatus != nullptr) {
            callback = status->lpfnStatus;
            context = status->dwContext;
        }
    }
    // esc_chk(structure) with `percent` as its progress value (the
    // structure's nPercentDone): 61 when the host asks to stop and confirms.
    int32_t ask(InterpretStructure* structure, int32_t percent) const {
        if (callback(context, ZEL_STATUS_PROGRESS, 0, percent, 0, 0, nullptr) == 0) [[likely]]
            return 0;
        return confirmed(structure);
    }

private:
    static int32_t neverStop(ZelWord, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*);
    // The stop confirmation after a progress report answered non-zero.
    int32_t confirmed(InterpretStructure* structure) const;
};
// 61 when the host asks to stop (and confirms), else 0.
inline int32_t esc_chk(InterpretStructure* structure) {
    return StopQuestion(structure).ask(structure, structure->nPercentDone);
}
// The check after every record: a stop request, else a pending driver error.
int32_t chk_esc(InterpretStructure* structure);
// A pending driver error, mapped; 0 when there is none.
int32_t cgierror(InterpretStructure* structure, DriverErrorRecord* record);
int32_t maperror(int32_t code, int32_t detail);
void set_err(InterpretStructure* structure, int32_t code);

// Input size and progress, from the stream's positions.
void Get_File_Size_Zelio(ZelHandle stream, InterpretStructure* structure);
int32_t FileLengthZelio(ZelHandle stream);
void Get_Percent_Zelio(ZelHandle stream, InterpretStructure* structure);
// The progress value of a position in an input of `size` bytes: 0 to 100.
int32_t percentDone(int32_t position, int32_t size);

// Reports a number of the given kind with its severity; 61 when the host
// answered non-zero. block: ten 32-bit words, or null.
int32_t err_hand(InterpretStructure* structure, int32_t code, int32_t kind, int32_t* block);

namespace zel::detail {
template <typename... Args>
int32_t report(InterpretStructure* structure, int32_t kind, int32_t number, Args... args) {
    static_assert(sizeof...(Args) <= 10, "at most ten arguments");
    // Words that the caller does not pass are 0, not whatever the stack held.
    int32_t block[10] = {static_cast<int32_t>(args)...};
    return err_hand(structure, number, kind, block);
}
}  // namespace zel::detail

// Message, question and error reports with up to ten 32-bit arguments.
template <typename... Args>
void message(InterpretStructure* structure, int32_t number, Args... args) {
    zel::detail::report(structure, ZEL_STATUS_MESSAGE, number, args...);
}
// 61 for yes, 0 for no.
template <typename... Args>
int32_t ask_yesno(InterpretStructure* structure, int32_t number, Args... args) {
    return zel::detail::report(structure, ZEL_STATUS_QUESTION, number, args...);
}
// Every failure of the filter goes to the host through here.
template <typename... Args>
int32_t zelgen_error(InterpretStructure* structure, int32_t code, Args... args) {
    return zel::detail::report(structure, ZEL_STATUS_ERROR, code, args...);
}
