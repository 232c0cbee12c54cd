// SPDX-License-Identifier: MIT
// Contexts share nothing: two at once in two threads give the bytes that
// one after the other give (a build with ThreadSanitizer checks the rest).
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

struct Job {
  Bytes data;
  int32_t block_size;
  Cuts cuts;
  Bytes packed, restored;

  void run(int threads) {
    const Options options{.threads = threads};
    packed = compress_in_pieces(data, block_size, cuts, cuts, options).bytes;
    restored = decompress_in_pieces(packed, cuts, cuts, options).bytes;
  }
};

TEST(ApiContexts, TwoAtOnceAsOneAfterTheOther) {
  for (int threads : {1, 2}) {
    Job alone[] = {{text_bytes(60000, 31), 4096, {900, 1}, {}, {}},
                   {binary_bytes(50000, 32), 3000, {2000, 2}, {}, {}}};
    for (Job& job : alone) job.run(threads);
    for (int round = 0; round < 3; ++round) {
      Job together[] = {alone[0], alone[1]};
      std::latch start(2);
      const auto go = [&](Job* job) {
        start.arrive_and_wait();
        job->run(threads);
      };
      std::thread first(go, &together[0]), second(go, &together[1]);
      first.join();
      second.join();
      for (int j = 0; j < 2; ++j) {
        EXPECT_TRUE(together[j].packed == alone[j].packed) << threads << " threads, job " << j;
        EXPECT_TRUE(together[j].restored == alone[j].data) << threads << " threads, job " << j;
      }
    }
  }
}

}  // namespace
