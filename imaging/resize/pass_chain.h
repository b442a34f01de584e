// Private to imaging/resize: running one or more resampling passes, tables included, as one chain
// of parallel loops. Not installed.
#ifndef IMAGING_RESIZE_PASS_CHAIN_H
#define IMAGING_RESIZE_PASS_CHAIN_H

#include <cstdint>

#include "imaging/imaging.h"

namespace imaging {
namespace resize_detail {

struct PassMode {
    bool single_channel = false;
    std::int32_t channel = 0;
};

// One 1-D pass. Horizontal: lines rows of source_length pixels -> rows of destination_length
// pixels. Vertical: lines columns of source_length rows -> destination_length rows (row stride
// lines x depth bytes).
struct PassSpec {
    const GenericFilter* filter = nullptr;
    bool horizontal = true;
    const std::uint8_t* source = nullptr;
    std::uint8_t* destination = nullptr;
    std::uint32_t lines = 0;
    std::uint32_t source_length = 0;
    std::uint32_t destination_length = 0;
    int depth = 0;
};

constexpr int kMaxChainPasses = 4;

// Whether a pass can write every destination byte: depth 3 or 4, and in channel mode a channel
// below the depth.
bool pass_possible(int depth, PassMode mode);

// Runs count (1 to kMaxChainPasses) passes in order; each starts when the one before has written
// all of its destination, so a pass may read what an earlier one wrote, or overwrite what an
// earlier one read. A pass with destination length 0 does nothing; one with source length 0
// writes zeros. Returns false, before anything is allocated or written, when a pass cannot run
// (its depth or channel, or a weight table FilterWeights::build refuses) or the chain's working
// memory would need 2^32 bytes or more (chain_block_bytes).
bool run_pass_chain(const PassSpec* passes, int count, PassMode mode);

// What run_pass_chain would refuse, without allocating: false for a pass that cannot run, and
// for a chain whose one block of working memory (tables, packed taps and the threads'
// scratch) would need 2^32 bytes or more. The block's size goes to *bytes whenever the
// passes themselves can run (also when it is too large).
bool chain_block_bytes(const PassSpec* passes, int count, PassMode mode, std::uint64_t* bytes);

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_PASS_CHAIN_H
