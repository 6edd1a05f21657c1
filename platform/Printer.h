// The print stand-in: a printer, its print dialog and printer device contexts,
// in place of the system's printing. Every printed page is kept as a real PNG
// picture in the printer's output folder, so a person can look at what would
// have come out of the printer.
//
// PrintDlg answers like the system's dialog: with PD_RETURNDEFAULT no dialog is
// shown and the default printer's context comes back; otherwise the dialog is
// "shown" (recorded) and takes the next scripted answer, or prints when none is
// scripted (a run without a person). A handed-in DevMode sets the orientation;
// the record keeps the DevMode and DevNames the dialog answered, owned by the
// record, so each is freed exactly once. The context it returns belongs to the
// caller until DeleteDC.
//
// A printer context is a DeviceContext the size of the page in device pixels
// (portrait, or turned for landscape) with StartDoc / StartPage / EndPage /
// EndDoc / AbortDoc; each answers > 0 on success and <= 0 on failure, like the
// system's calls. Tests set the printer up, script dialog answers, make a call
// fail and read the jobs back through PrintStandIn. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"

namespace velmora::platform {

constexpr uint32_t PD_NOSELECTION = 0x4;
constexpr uint32_t PD_NOPAGENUMS = 0x8;
constexpr uint32_t PD_RETURNDC = 0x100;
constexpr uint32_t PD_RETURNDEFAULT = 0x400;
constexpr uint32_t PD_DISABLEPRINTTOFILE = 0x80000;
constexpr uint32_t PD_HIDEPRINTTOFILE = 0x100000;

constexpr uint32_t DM_ORIENTATION = 0x1;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;

// The printer request: its size field and the orientation the caller asks for.
struct DevMode {
    uint16_t dmSize = 220;
    uint32_t dmFields = 0;
    int16_t dmOrientation = 0;
};
struct DevNames {
    std::u16string device;
};

class PrinterContext : public DeviceContext {
public:
    PrinterContext(std::u16string printer, int16_t orientation);
    ~PrinterContext() override;

    int32_t StartDoc(const std::u16string& documentName);
    int32_t StartPage();
    int32_t EndPage();
    int32_t EndDoc();
    int32_t AbortDoc();
    int16_t GetOrientation() const { return orientation_; }
    // Turns the page (ResetDC).
    void SetOrientation(int16_t orientation);

private:
    std::u16string printer_;
    int16_t orientation_;
    int32_t job_ = -1;  // index into the stand-in's jobs, -1 outside a document
    bool inPage_ = false;
};

struct PrintDialogRecord {
    uint32_t lStructSize = 66;
    uint32_t owner = 0;  // window handle
    uint32_t flags = 0;
    std::unique_ptr<DevMode> devMode;
    std::unique_ptr<DevNames> devNames;
    PrinterContext* dc = nullptr;
};

// 1 when a printer context was returned; 0 when the dialog was cancelled or failed.
int32_t PrintDlg(PrintDialogRecord& record);
// Applies the request's orientation; answers the context, or null for none.
PrinterContext* ResetDC(PrinterContext* dc, const DevMode& mode);
// Frees a context that PrintDlg returned. False for null.
bool DeleteDC(PrinterContext* dc);

// Prints a picture (32-bit pixels, rows top-down) as a document of one page:
// as large as fits within half an inch of every edge, its proportions kept,
// centred. A failing call abandons the document; false then, or for no
// context or an empty picture.
bool PrintPicture(PrinterContext* dc, const void* pixels, int32_t width, int32_t height, const std::u16string& document);

// Set-up and read-back for tests and headless runs.
class PrintStandIn {
public:
    struct Printer {
        std::u16string name = u"Velmora Page Printer";
        int32_t pageWidth = 2480;  // portrait page in device pixels
        int32_t pageHeight = 3508;
        int32_t dpiX = 300;
        int32_t dpiY = 300;
        std::filesystem::path outputFolder;  // empty: pages are not kept as pictures
    };
    enum class Answer { Print, Cancel, Fail };
    enum class Call { StartDoc, StartPage, EndPage, EndDoc };
    struct Dialog {
        uint32_t flags;
        uint32_t owner;
        bool shown;            // false for PD_RETURNDEFAULT
        int16_t orientationIn;  // orientation of the handed-in request, 0 for none
    };
    struct Page {
        std::vector<DeviceContext::Draw> draws;
        std::filesystem::path picture;  // empty when not kept
    };
    struct Job {
        std::u16string document;
        std::u16string printer;
        int16_t orientation = DMORIENT_PORTRAIT;
        int32_t pageWidth = 0;
        int32_t pageHeight = 0;
        std::vector<Page> pages;
        int32_t fileNumber = 0;  // the job number its page files carry (the first free one)
        bool ended = false;
        bool aborted = false;
    };

    // Back to the default printer, no scripted answers, no jobs, no faults.
    static void Reset();
    static void SetPrinter(const Printer& printer);
    static const Printer& GetPrinter();
    static void ScriptAnswer(Answer answer);
    // Makes the next such call fail.
    static void FailNext(Call call);
    static const std::vector<Dialog>& Dialogs();
    static const std::vector<Job>& Jobs();
    static int32_t LiveContexts();
};

}  // namespace velmora::platform
