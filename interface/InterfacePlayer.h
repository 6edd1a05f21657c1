// The session player as a verb sees it. InterfaceTask plays a session one step a frame and
// hands each step to its verb's function (InterfaceVerbs.h), which answers:
//   Done     the step is over; the session moves on at the next frame
//   Waiting  call again next frame (a wait, a slideshow)
//   Failed   only as the answer of Player::Fail, which has reported the cause and ended the
//            session (off-screen it asked the program to quit; on a display the window stays)
// A verb reports what it did through Report, in words a user reads. What steps keep for
// later steps is in SessionState; the player's event handlers write parts of it too. A
// step that takes several frames keeps its time in `clock`, which the player resets when
// the session moves to the next step. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "interface/InterfaceSession.h"

class KVRSlideshow;
class KVRUnitTestManager;

namespace velmora::ui {

enum class StepResult { Done, Waiting, Failed };

// Where the core's notifications and the log stood at a moment: what came after it is
// what a step, or a download it started, was told.
struct Marks {
    std::size_t notes = 0;
    std::size_t log = 0;
};

// The slideshow a `slideshow` step plays (ended when dropped).
struct PlayedSlideshow {
    std::unique_ptr<KVRSlideshow> show;
    uint32_t shown = 0;  // the slide last reported
    PlayedSlideshow();
    void End();
    ~PlayedSlideshow();
};

// The unit tests of the test plug-ins: the plug-ins stay loaded while the manager holds
// their tests.
struct LoadedUnitTests {
    std::unique_ptr<KVRUnitTestManager> manager;
    std::vector<void*> plugins;
    LoadedUnitTests();
    void Unload();
    ~LoadedUnitTests();
};

struct SessionState {
    // The last insertion (insert, merge, select): its object id and component, whether it
    // is a crate whose download is awaited, and whether the download completed.
    Pyx::PString insertedId{u""};
    int32_t insertedComponent = 0;
    bool awaitingDownload = false;
    bool downloadCompleted = false;
    // The crate the last insertion placed (empty: none) and the component it stands in for:
    // what wait-download awaits, whatever the user chose after it.
    Pyx::PString crateId{u""};
    int32_t crateComponent = 0;
    // A loaded home missed assets or files: the user agreed to their download, which
    // `wait-download` awaits until the home is complete.
    bool awaitingHome = false;
    // A component slot that holds a crate: `wait-download` awaits the component in it.
    Pyx::PString slotOwner{u""};
    Pyx::PString slot{u""};
    // When the download `wait-download` awaits began (insert, set-slot, load, share-fetch):
    // its failure is told with what was noted since.
    Marks download;
    // The answers of the home share and the video service.
    bool shareUploaded = false;
    std::string shareCode;
    // What share-fetch found unsaved when it began (its line ends with it).
    std::string shareUnsaved;
    bool videoAnswered = false;
    std::string videoAnswer;
    std::string videoFile;  // where upload-video looked
    PlayedSlideshow slideshow;
    LoadedUnitTests unitTests;
    // The program asked to be restarted (and accept-restart agreed); it asked to hide the
    // persistent message.
    bool restartAsked = false;
    bool restartAccepted = false;
    bool messageHidden = false;
    // open-link waits until the link it opened was acted on.
    bool linkPending = false;
    // The record versions of the components the home held when a link started a product's
    // download: `wait-download` tells which of them the download brought newer.
    std::map<int32_t, int32_t> recordVersions;

    // An insertion (insert, or a product's link): the object the steps after it work on,
    // and whether its crate's download, begun at `marks`, is what wait-download awaits.
    void NoteInserted(const Pyx::PString& id, int32_t component, bool crate, const Marks& marks) {
        insertedId = id;
        crateId = crate ? id : Pyx::PString(u"");
        crateComponent = crate ? component : 0;
        insertedComponent = component;
        awaitingDownload = crate;
        downloadCompleted = false;
        if (crate) download = marks;
    }
};

// The time a step of several frames has waited. `started` is false on its first frame (and
// after a step resets the clock for its next phase).
struct StepClock {
    // A wait reports how long it has waited every kProgressSeconds.
    static constexpr double kProgressSeconds = 5.0;
    bool started = false;
    double waited = 0.0;
    double nextProgress = kProgressSeconds;
    // The frame of a step that acts over several frames (the step counts it).
    uint32_t frame = 0;
    // Starts the clock at 0 on the step's first frame; true then, false on later frames.
    bool Start() {
        if (started) return false;
        *this = StepClock();
        started = true;
        return true;
    }
    // Adds a frame's time (a negative one counts as none).
    void Pass(float seconds) { waited += seconds > 0.0f ? seconds : 0.0f; }
};

class Player {
public:
    virtual void Report(const std::string& line) = 0;
    // Ends the session as failed with `why` (after the step's line) and, off-screen, quits;
    // Failed.
    virtual StepResult Fail(const std::string& why) = 0;
    // Why the newest notification of the core since the step began was sent, in words,
    // with the cause the log names, else `known` (what the failing part said of it);
    // "no reason was given" without any.
    std::string Why(const std::string& known = {}) const { return WhySince(StepMarks(), known); }
    // The same for what came after `since`.
    virtual std::string WhySince(const Marks& since, const std::string& known = {}) const = 0;
    // Whether the core noted an error since the step began.
    virtual bool ErrorNoted() const = 0;
    // Whether the core noted `key` after `since`.
    virtual bool NotedSince(const Marks& since, std::u16string_view key) const = 0;
    // Where the notifications and the log stand now, and stood when the step began.
    virtual Marks Mark() const = 0;
    virtual Marks StepMarks() const = 0;
    // The cause the log named before the session began: the start-up's downloads, which
    // bring among other things the crates that stand in for missing components.
    virtual std::string StartUpCause() const = 0;

    // A step that waits for `done`: Done once it holds, Waiting while it does not (with a
    // progress line every kProgressSeconds), Failed after the step's seconds.
    StepResult Wait(const SessionStep& step, float seconds, bool done, const std::string& what);

    SessionState state;
    StepClock clock;

protected:
    ~Player() = default;
};

}  // namespace velmora::ui
