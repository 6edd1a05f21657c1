// KVRPrinter: printing for the user interface, all static.
//
// OnPrint prints the current view of the home: it asks for a portrait printer
// context (the print dialog, or the default printer without one) and lets the
// home renderer print into it. PrintBitmap prints a caller's picture on one page,
// centred in the page less half an inch of margin on every side, as large as
// fits with its proportions kept, and reports the job with the application
// message PrintJobStatus ("printed", or "cancelled" when no printer context
// was had; schedule 2).
//
// A picture is printed only when it can be read safely: 32-bit pixels with a
// positive width and height and a pitch of width x 4 bytes; anything else is
// refused before any dialog is shown (false, no status). When a print call fails
// the document is abandoned and PrintBitmap answers false without "printed".
// Main thread; the print dialog is modal to the main window.
#pragma once

#include <cstdint>

namespace Pyx {
class Bitmap;
}
namespace velmora::platform {
class PrinterContext;
}

class KVRPrinter {
public:
    static bool OnPrint(bool useDefaultPrinter);
    static bool PrintBitmap(const Pyx::Bitmap* bitmap, bool landscape, bool useDefaultPrinter);

private:
    KVRPrinter() = delete;
    static velmora::platform::PrinterContext* RequestPrinterHDC(bool landscape, bool useDefaultPrinter);
    static bool PrintBitmap(velmora::platform::PrinterContext* dc, const Pyx::Bitmap* bitmap);
};
