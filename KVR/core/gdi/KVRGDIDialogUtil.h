// KVRGDIDialogUtil: lets a system dialog (such as the print dialog) stand over
// the full-screen engine window. BeginFullScreenDialog keeps a copy of the last
// rendered frame (SaveBackBuffer) and marks a dialog up until
// EndFullScreenDialog; meanwhile its window hook repaints the main window from
// that copy. While no dialog is up the hook only validates the window so it is
// not repainted. One process-wide instance (Get, s_singleInstance). Main thread
// only.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxWindow.h"

class CDib;

class KVRGDIDialogUtil {
public:
    KVRGDIDialogUtil();
    virtual ~KVRGDIDialogUtil();
    // The back buffer belongs to one instance: copies would free it twice.
    KVRGDIDialogUtil(const KVRGDIDialogUtil&) = delete;
    KVRGDIDialogUtil& operator=(const KVRGDIDialogUtil&) = delete;

    static KVRGDIDialogUtil* Get() { return &s_singleInstance; }
    bool IsFullScreenDialogActive() const { return fullScreenDialog; }
    // Called around a system dialog.
    void BeginFullScreenDialog() {
        SaveBackBuffer();
        fullScreenDialog = true;
    }
    void EndFullScreenDialog() { fullScreenDialog = false; }

    static KVRGDIDialogUtil s_singleInstance;

protected:
    // Copies the current frame of the core's display into the back buffer,
    // remaking the buffer when the display's size changed.
    void SaveBackBuffer();
    // Paints the window from the back buffer while the flag is set, else
    // validates it.
    static void PaintCallback(uint32_t window);
    // The engine window hook: consumes WM_PAINT (painting as above), passes on
    // everything else.
    static bool WindowHook(void* user, const Pyx::WindowMessage* message, intptr_t& result);

    CDib* backBuffer;
    bool fullScreenDialog = false;
};
