// CreateSoundBuffer with each of its allocations failing in turn (failing_new.h): every
// failure is DSERR_OUTOFMEMORY with no buffer, leaves nothing behind, and the device
// goes on to make a buffer once memory is there.
#pragma once

#include "platform/sound/sound_service.h"
#include "tests/sound/failing_new.h"
#include "tests/sound/program_buffer.h"

#include <gtest/gtest.h>

namespace humbird::test {

inline void expect_out_of_memory_reported(IDirectSound8* device)
{
    BufferRequest request;
    int failures = 0;
    for (int n = 0; n < 64; ++n) {
        SCOPED_TRACE(n);
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        fail_allocation(n);
        const HRESULT hr = device->CreateSoundBuffer(&request.desc, &buffer, nullptr);
        const bool failed = allocation_failed();
        fail_allocation(-1);
        if (!failed) {
            ASSERT_EQ(hr, DS_OK);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(buffer->Release(), 0u);
            break;
        }
        ++failures;
        EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_GE(failures, 4) << "the buffer, its two rings and its place in the output";
}

} // namespace humbird::test
