// SPDX-License-Identifier: MIT
#include "pvok/stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/ending_signals.h"
#include "vok.h"

namespace {

// Small enough that a short input stays small in memory, large enough
// that a system call moves a good share of a block.
constexpr size_t kInputRoom = 128 * 1024;
constexpr size_t kOutputRoom = 256 * 1024;

// How long to wait for input before asking the library again for output
// that its workers may have made meanwhile: from the first, doubled up to
// the last while nothing comes either way.
constexpr int kFirstPatience = 10;  // milliseconds
constexpr int kLastPatience = 1000;

// Either context behind one pair of calls.
class Engine {
 public:
  vok_status create(const Options& options) {
    vok_status status;
    if (options.mode == Mode::compress) {
      status = vok_compressor_create(&compressor_, options.block_size);
      if (status == VOK_OK) status = vok_compressor_set_threads(compressor_, options.threads);
    } else {
      status = vok_decompressor_create(&decompressor_);
      if (status == VOK_OK) status = vok_decompressor_set_threads(decompressor_, options.threads);
      // Every stream of a file that -c wrote several into, as peers restore.
      if (status == VOK_OK) status = vok_decompressor_set_concatenated(decompressor_, 1);
    }
    return status;
  }
  ~Engine() {
    vok_compressor_free(compressor_);
    vok_decompressor_free(decompressor_);
  }

  vok_status step(vok_in_buffer* in, vok_out_buffer* out, bool finish) {
    return compressor_ != nullptr ? vok_compress(compressor_, in, out, finish)
                                  : vok_decompress(decompressor_, in, out, finish);
  }
  vok_status wait() {
    return compressor_ != nullptr ? vok_compressor_wait(compressor_)
                                  : vok_decompressor_wait(decompressor_);
  }

 private:
  vok_compressor* compressor_ = nullptr;
  vok_decompressor* decompressor_ = nullptr;
};

// Reads what is there, up to `room` bytes: 0 at the end, -1 on failure.
ssize_t read_some(int fd, unsigned char* bytes, size_t room) {
  for (;;) {
    const ssize_t n = read(fd, bytes, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Whether input can be read without waiting longer than *patience; a
// failed poll leaves it to the read to say why.
bool input_within(int fd, int* patience) {
  pollfd wanted = {fd, POLLIN, 0};
  const int ready = poll(&wanted, 1, *patience);
  if (ready != 0) return true;
  *patience = *patience * 2 < kLastPatience ? *patience * 2 : kLastPatience;
  return false;
}

// Writes everything or fails with errno set.
bool write_all(int fd, const unsigned char* bytes, size_t size, int64_t* written) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      *written += n;
    } else if (n == 0) {
      errno = EIO;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

StreamEnd run_stream(const Options& options, int in_fd, int out_fd, Progress& progress) {
  StreamEnd end;
  Engine engine;
  vok_status status = engine.create(options);
  if (status != VOK_OK) {
    end.fault = StreamEnd::Fault::engine;
    end.error = status;
    return end;
  }
  static std::vector<unsigned char> input(kInputRoom), output(kOutputRoom);
  vok_in_buffer in = {input.data(), 0, 0};
  vok_out_buffer out = {output.data(), output.size(), 0};
  bool at_end = false;
  const bool discard = options.mode == Mode::test;
  // With workers, output may become ready while this thread would wait for
  // input: a pipe that pauses must not hold back what is done.
  const bool workers = options.threads != 1;
  int patience = kFirstPatience;
  do {
    if (in.pos == in.size && !at_end && (!workers || input_within(in_fd, &patience))) {
      patience = kFirstPatience;
      const ssize_t n = read_some(in_fd, input.data(), input.size());
      if (n < 0) {
        end.fault = StreamEnd::Fault::input;
        end.error = errno;
        return end;
      }
      at_end = n == 0;
      in = {input.data(), static_cast<size_t>(n), 0};
      end.read += n;
    }
    status = engine.step(&in, &out, at_end);
    if (out.pos > 0) {
      if (discard) {
        end.written += static_cast<int64_t>(out.pos);
      } else if (!write_all(out_fd, output.data(), out.pos, &end.written)) {
        end.fault = errno == EPIPE ? StreamEnd::Fault::broken_pipe : StreamEnd::Fault::output;
        end.error = errno;
        return end;
      }
      out.pos = 0;
      patience = kFirstPatience;
    } else if (status == VOK_OK && (at_end || in.pos < in.size)) {
      status = engine.wait();
    }
    if (pipe_signal_seen()) {
      end.fault = StreamEnd::Fault::broken_pipe;
      end.error = EPIPE;
      return end;
    }
    progress.update(end.read, end.written);
  } while (status == VOK_OK);
  if (status != VOK_STREAM_END) {
    end.fault = StreamEnd::Fault::engine;
    end.error = status;
  }
  return end;
}
