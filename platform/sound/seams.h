// The seams of one buffer: where the sound heard passes from one stretch of the ring to
// another that does not continue it, the output crossfades (crossfade.h) while it takes.
//
// The ring always holds exactly what the writer wrote. Where a region does not continue
// the last one written, region() records a seam: where the region will first be heard
// (where the output takes next when the region holds that, else the region's start) and
// what would have been heard from there, the ring's old content. A seam not yet heard
// keeps what it recorded first, however often the writer starts again before it is
// heard. Where the last writer's end would be heard before the new region (the cursor
// passed the ring's end between the two), the ring's older sound after that end is
// heard too: that end is a seam into what the writer overwrote there, and the new
// region's seam starts from that older sound's continuation. So does it where the cursor
// passed the last writer's end by more than a crossfade before the region came (its pump
// starved): the older sound after that end is what is heard up to the region.
//
// read() gives the samples heard. A seam is found by where the take stands, so frames
// the output takes again (after a rewind, or a Stop that ended short of what it took)
// are blended again; its crossfade is chosen when the output first takes its start (a
// rewind back over that start makes it a seam not yet heard), and the seam is retired
// once the play cursor has passed it.
//
// Threads: every call under the buffer's ring lock. Nothing allocates after allocate().
#pragma once

#include "platform/sound/buffer_format.h"
#include "platform/sound/crossfade.h"

#include <memory>

namespace platform::sound {

class Seams {
public:
    explicit Seams(const RingFormat& format) noexcept;
    // The records' memory; false when it cannot be had.
    bool allocate() noexcept;

    // A region of the writer's, `bytes` at ring offset `begin`, is about to be copied over
    // `ring`; the output takes next at `next` and has played up to `cursor`.
    void region(const BYTE* ring, DWORD begin, DWORD bytes, DWORD next, DWORD cursor) noexcept;
    // The samples heard from ring offset `at` on: `frames`, not past the ring's end.
    void read(const BYTE* ring, DWORD at, DWORD frames, float* heard) noexcept;
    // The output dropped what it took from ring offset `to` up to `from`: a seam whose
    // crossfade starts in that stretch is not heard yet.
    void rewound(DWORD from, DWORD to) noexcept;
    // The play cursor stands at ring offset `cursor`: seams behind it are retired.
    void played_to(DWORD cursor) noexcept;

private:
    // A stretch of ring frames [first, first + lead + span): the first `lead` frames, taken
    // already and held by the output, are heard as recorded if taken again; then the
    // crossfade's stretch, from the record to the ring (a writer's end: from the ring to
    // the record, over the last of its frames).
    struct Seam {
        bool live = false;
        bool end = false;      // a writer's end
        bool started = false;  // its crossfade chosen
        bool through = false;  // all of it taken at least once
        DWORD first = 0, lead = 0, span = 0;
        Crossfade fade;
        float* record = nullptr;  // lead + span frames
    };
    static constexpr int kSlots = 8;
    static constexpr DWORD kLead = 8192;  // frames an output may hold unplayed, at most
    static constexpr DWORD kRecord = kLead + Crossfade::kLongest;
    static constexpr DWORD kNone = 0xFFFFFFFF;

    void restart(const BYTE* ring, DWORD begin, DWORD frames, DWORD next, DWORD cursor) noexcept;
    void overwritten(DWORD begin, DWORD frames, DWORD heard_at) noexcept;
    bool stale_steps(const BYTE* ring, DWORD end, DWORD begin) noexcept;
    bool carry_on(const BYTE* ring, DWORD end, DWORD begin) noexcept;
    Seam& add(bool end, DWORD first, DWORD lead, DWORD span) noexcept;
    void heard(const BYTE* ring, DWORD at, DWORD frames, float* out, Seam (&seams)[kSlots]) noexcept;
    void start(Seam& seam, const BYTE* ring) noexcept;
    void samples(const BYTE* from, DWORD at, DWORD frames, float* out) const noexcept;
    bool wrote(DWORD frame) const noexcept;
    DWORD forward(DWORD from, DWORD to) const noexcept { return (to + lap_ - from) % lap_; }

    const RingFormat format_;
    const DWORD lap_;        // frames in the ring
    const DWORD longest_;    // a crossfade's stretch at most: kLongest, or a quarter of a small ring
    const DWORD most_lead_;  // kLead, or a quarter of a small ring
    Seam seams_[kSlots];
    std::unique_ptr<float[]> records_;  // kSlots records of kRecord frames
    std::unique_ptr<float[]> scratch_;  // kRecord frames
    std::unique_ptr<float[]> choice_;   // kLongest frames: the ring where a crossfade is chosen
    std::unique_ptr<BYTE[]> under_;     // what the ring held before its last write, frame by frame
    DWORD written_to_ = kNone;          // where the writer's last region ended
    DWORD origin_ = 0;                  // where the writer's first region began
    DWORD older_end_ = kNone;           // where the writer before it ended
    DWORD wrote_ = 0;                   // frames it has written since, up to a lap
};

} // namespace platform::sound
