// A movie slide: a movie of its database played on a movie canvas (a tip movie
// in a centred box of 70 % of the window each way) until it ends, then faded or
// cross-faded out. A movie in a slot other than 0 gives way to a picture of the
// same name with ".jpg" in place of its 4-character extension when the folder
// "Data\Slides\" holds one.
#pragma once

#include "KVRSlide.h"

namespace Pyx {
class MovieCanvas;
}
class KVRPictureSlide;

class KVRMovieSlide : public KVRSlide {
public:
    explicit KVRMovieSlide(const Pyx::PString& databaseName = Pyx::PString(u"Slides"));
    ~KVRMovieSlide() override;

    void Done() override;
    const Pyx::PString& GetType() const override;
    bool Play() override;
    float GetShowtime() const override { return 0.0f; }

    bool ShouldReplaceWithPictureSlide() const;
    // A new picture slide in this slide's place, or null when there is none.
    KVRPictureSlide* GetReplacementPictureSlide() const;
    Pyx::MovieCanvas* GetCanvas() const { return canvas; }

protected:
    bool FadeIn() override;
    bool FadeOut() override;
    bool CrossFadeOut() override;
    bool IsPlaying() override;

private:
    // The file name with ".jpg" for its last 4 characters; null for a name of
    // fewer than 4 characters.
    Pyx::PString GetReplacementPictureFileName() const;

    Pyx::MovieCanvas* canvas = nullptr;
};
