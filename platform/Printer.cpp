/*
 * Simulates printing with one process-wide state that the contexts, the dialog and the test
 * controls share. A dialog call records itself, takes an answer and may create a context; the
 * context then adds a job at StartDoc, and each EndPage stores the page's draws and, with an
 * output folder set, a PNG. Calls must run StartDoc, then StartPage and EndPage for each page,
 * then EndDoc; one out of order returns -1. AbortDoc can end an open document at any point, even
 * inside a page.
 */
#include "platform/Printer.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/PngFile.h"

namespace velmora::platform {

namespace {

struct State {
    PrintStandIn::Printer printer;
    std::deque<PrintStandIn::Answer> answers;
    // A set, so asking twice for the same call to fail before it runs still fails it once.
    std::set<PrintStandIn::Call> faults;
    std::vector<PrintStandIn::Dialog> dialogs;
    std::vector<PrintStandIn::Job> jobs;
    int32_t live = 0;
};

// The default printer keeps its pages under the user's documents, "Velmora\Printed".
PrintStandIn::Printer DefaultPrinter() {
    PrintStandIn::Printer printer;
    if (auto documents = GetKnownFolder(KnownFolder::Documents)) printer.outputFolder = *documents / "Velmora" / "Printed";
    return printer;
}

State& S() {
    static State* state = [] {
        // This object is not freed, so contexts destroyed during program exit can still reach it.
        auto* s = new State();
        s->printer = DefaultPrinter();
        return s;
    }();
    return *state;
}

// Erasing uses the fault up, so the following call of that kind can succeed.
bool Fails(PrintStandIn::Call call) { return S().faults.erase(call) > 0; }

// A document name as a plain file-name part.
std::string PlainName(const std::u16string& name) {
    // Each UTF-16 unit outside ASCII letters, digits, '-' and '_' becomes '_', so "a b" and "a_b"
    // give the same name; the job number in the file name keeps their pages apart.
    std::string out;
    for (char16_t c : name)
        out += (c < 128 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '_')) ? static_cast<char>(c) : '_';
    return out.empty() ? "document" : out.substr(0, 64);
}

}  // namespace

PrinterContext::PrinterContext(std::u16string printer, int16_t orientation)
    : DeviceContext(S().printer.pageWidth, S().printer.pageHeight, S().printer.dpiX, S().printer.dpiY,
                    !S().printer.outputFolder.empty()),
      printer_(std::move(printer)),
      orientation_(DMORIENT_PORTRAIT) {
    ++S().live;
    // The base was built in portrait size, so a landscape request has to resize it here.
    SetOrientation(orientation);
}

PrinterContext::~PrinterContext() { --S().live; }

void PrinterContext::SetOrientation(int16_t orientation) {
    const auto& p = S().printer;
    // Any value but landscape counts as portrait. Landscape swaps the resolutions along with the
    // sides: 2480 x 3508 becomes 3508 x 2480.
    orientation_ = orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    if (orientation_ == DMORIENT_LANDSCAPE)
        Resize(p.pageHeight, p.pageWidth, p.dpiY, p.dpiX);
    else
        Resize(p.pageWidth, p.pageHeight, p.dpiX, p.dpiY);
}

int32_t PrinterContext::StartDoc(const std::u16string& documentName) {
    // The order check comes first, so a misplaced call does not use up a scripted fault. The other
    // document calls do the same.
    if (job_ >= 0 || Fails(PrintStandIn::Call::StartDoc)) return -1;
    PrintStandIn::Job job;
    job.document = documentName;
    job.printer = printer_;
    job.orientation = orientation_;
    job.pageWidth = GetWidth();
    job.pageHeight = GetHeight();
    S().jobs.push_back(std::move(job));
    job_ = static_cast<int32_t>(S().jobs.size() - 1);
    // One more than the index, because the first job has index 0 and success must be above zero.
    return job_ + 1;
}

int32_t PrinterContext::StartPage() {
    if (job_ < 0 || inPage_ || Fails(PrintStandIn::Call::StartPage)) return -1;
    // Without this, drawing from the previous page would show on the new one.
    ClearSurface();
    inPage_ = true;
    return 1;
}

int32_t PrinterContext::EndPage() {
    if (job_ < 0 || !inPage_ || Fails(PrintStandIn::Call::EndPage)) return -1;
    // The page is closed even when saving its picture fails below; the document stays open for
    // AbortDoc.
    inPage_ = false;
    PrintStandIn::Page page;
    page.draws = GetDraws();
    auto& job = S().jobs[job_];
    const auto& folder = S().printer.outputFolder;
    if (!folder.empty()) {
        std::error_code ignored;
        // An error here is ignored because writing the picture into a missing folder fails anyway.
        std::filesystem::create_directories(folder, ignored);
        // A page never replaces an earlier one: the job takes the first number from its own
        // that no page of the folder carries (of this run or another).
        const auto name = [&](int32_t number, std::size_t pageNumber) {
            return folder / (PlainName(job.document) + "-job" + std::to_string(number) + "-page" +
                             std::to_string(pageNumber) + ".png");
        };
        if (job.pages.empty() || job.fileNumber == 0) {
            job.fileNumber = job_ + 1;
            // The existence check only skips names known to be taken; the exclusive write decides,
            // so a file that appears in between moves the search on. The third job starts at 3 and
            // tries 4 if a "-job3-page1" file is there.
            for (;;) {
                if (!std::filesystem::exists(name(job.fileNumber, 1), ignored)) {
                    const Status first = WritePng(name(job.fileNumber, 1), GetWidth(), GetHeight(),
                                                  GetPixels().data(), PngWrite::New);
                    if (first.ok()) break;
                    if (first.code != EEXIST) return -1;
                }
                // Bounds the search to a million numbers.
                if (++job.fileNumber > job_ + 1000000) return -1;
            }
            page.picture = name(job.fileNumber, 1);
        } else {
            // Later pages keep the job's number. A taken name fails the page, since renumbering
            // would split the job over two numbers.
            page.picture = name(job.fileNumber, job.pages.size() + 1);
            if (!WritePng(page.picture, GetWidth(), GetHeight(), GetPixels().data(), PngWrite::New)) return -1;
        }
    }
    // Reached only after any picture was written, so a failed page is not listed.
    job.pages.push_back(std::move(page));
    return 1;
}

int32_t PrinterContext::EndDoc() {
    if (job_ < 0 || inPage_ || Fails(PrintStandIn::Call::EndDoc)) return -1;
    S().jobs[job_].ended = true;
    job_ = -1;
    return 1;
}

int32_t PrinterContext::AbortDoc() {
    if (job_ < 0) return -1;
    // The job and its finished pages stay in the list, and their pictures stay on disk.
    S().jobs[job_].aborted = true;
    job_ = -1;
    inPage_ = false;
    return 1;
}

int32_t PrintDlg(PrintDialogRecord& record) {
    State& s = S();
    const bool returnDefault = (record.flags & PD_RETURNDEFAULT) != 0;
    const int16_t orientationIn =
        record.devMode && (record.devMode->dmFields & DM_ORIENTATION) ? record.devMode->dmOrientation : 0;
    // Recorded before the checks below, so refused and cancelled requests are listed too.
    s.dialogs.push_back(PrintStandIn::Dialog{record.flags, record.owner, !returnDefault, orientationIn});
    if (record.lStructSize != 66) return 0;
    PrintStandIn::Answer answer = PrintStandIn::Answer::Print;
    // A default request leaves the scripted answers for later dialogs.
    if (!returnDefault && !s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    // Cancel and Fail look the same to the caller, and the record is left as it was handed in.
    if (answer != PrintStandIn::Answer::Print) return 0;
    // Settled before the handed-in request is replaced below. A default request ignores the
    // orientation passed in.
    const int16_t orientation = returnDefault ? DMORIENT_PORTRAIT : (orientationIn ? orientationIn : DMORIENT_PORTRAIT);
    // The dialog answers its own request and names; a handed-in request is replaced.
    record.devMode = std::make_unique<DevMode>();
    record.devMode->dmFields = DM_ORIENTATION;
    record.devMode->dmOrientation = orientation;
    record.devNames = std::make_unique<DevNames>(DevNames{s.printer.name});
    // Without PD_RETURNDC the call still answers 1 but `dc` is null.
    record.dc = (record.flags & PD_RETURNDC) ? new PrinterContext(s.printer.name, orientation) : nullptr;
    return 1;
}

PrinterContext* ResetDC(PrinterContext* dc, const DevMode& mode) {
    if (!dc) return nullptr;
    // Without the field bit, dmOrientation is ignored and the page stays as it is.
    if (mode.dmFields & DM_ORIENTATION) dc->SetOrientation(mode.dmOrientation);
    return dc;
}

bool DeleteDC(PrinterContext* dc) {
    if (!dc) return false;
    delete dc;
    return true;
}

bool PrintPicture(PrinterContext* dc, const void* pixels, int32_t width, int32_t height, const std::u16string& document) {
    if (!dc || !pixels || width <= 0 || height <= 0) return false;
    if (dc->StartDoc(document) <= 0) return false;
    if (dc->StartPage() <= 0) {
        dc->AbortDoc();
        return false;
    }
    const int32_t dpiX = dc->GetDeviceCaps(LOGPIXELSX);
    const int32_t dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    // One inch of pixels in total is kept free, half on each side: 2480 - 300 leaves 2180.
    const int32_t usableWidth = dc->GetDeviceCaps(HORZRES) - dpiX;
    const int32_t usableHeight = dc->GetDeviceCaps(VERTRES) - dpiY;
    // The smaller ratio fits both directions. On the default portrait page a 1090 x 1000 picture
    // has ratios 2 and 3.208, so it prints at 2180 x 2000, with left 150 and top 150 + (3208 -
    // 2000) / 2 = 754.
    const float scale = std::min(static_cast<float>(static_cast<double>(usableWidth) / width),
                                 static_cast<float>(static_cast<double>(usableHeight) / height));
    const int32_t printedWidth = static_cast<int32_t>(static_cast<double>(width) * scale);
    const int32_t printedHeight = static_cast<int32_t>(static_cast<double>(height) * scale);
    const int32_t left = dpiX / 2 + (usableWidth - printedWidth) / 2;
    const int32_t top = dpiY / 2 + (usableHeight - printedHeight) / 2;

    BitmapInfoHeader header;
    header.biSize = sizeof(BitmapInfoHeader);
    header.biWidth = width;
    header.biHeight = -height;  // rows top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = kBiRgb;
    header.biXPelsPerMeter = 96;
    header.biYPelsPerMeter = 96;
    // If drawing or EndPage fails the page may still be open, which AbortDoc accepts and EndDoc
    // would not.
    if (dc->StretchDIBits(left, top, printedWidth, printedHeight, 0, 0, width, height, pixels, header) <= 0 ||
        dc->EndPage() <= 0) {
        dc->AbortDoc();
        return false;
    }
    return dc->EndDoc() > 0;
}

void PrintStandIn::Reset() {
    State& s = S();
    s.printer = DefaultPrinter();
    s.answers.clear();
    s.faults.clear();
    s.dialogs.clear();
    // An open document holds an index into this list, so reset only between documents. The live
    // count is kept, because existing contexts still lower it when destroyed.
    s.jobs.clear();
}
// Existing contexts keep their page size until their orientation is set again, but each EndPage
// reads the current output folder.
void PrintStandIn::SetPrinter(const Printer& printer) { S().printer = printer; }
const PrintStandIn::Printer& PrintStandIn::GetPrinter() { return S().printer; }
void PrintStandIn::ScriptAnswer(Answer answer) { S().answers.push_back(answer); }
void PrintStandIn::FailNext(Call call) { S().faults.insert(call); }
const std::vector<PrintStandIn::Dialog>& PrintStandIn::Dialogs() { return S().dialogs; }
// The list itself stays in place, but a later StartDoc may move its elements, so don't keep
// references to single jobs across one.
const std::vector<PrintStandIn::Job>& PrintStandIn::Jobs() { return S().jobs; }
int32_t PrintStandIn::LiveContexts() { return S().live; }

}  // namespace velmora::platform
