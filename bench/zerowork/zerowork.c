/*
 * The zero-work server: the ceiling of what any HTTP server can do on these cores. One thread
 * per core, each with its own SO_REUSEPORT listener and epoll loop; every request on a
 * keep-alive connection (each "\r\n\r\n" that ends a request head; bodies are not expected)
 * is answered with the same pre-built bytes, read once from a file at start. No parsing, no
 * routing, no allocation per request: what remains is the kernel's share.
 *
 *   bench_zerowork PORT THREADS RESPONSE_FILE
 *
 * Listens on 127.0.0.1:PORT until killed. For benchmarks only (bench/goals, bench/scale).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kMaxEvents = 256, kReadBytes = 64 * 1024, kMaxPipelined = 64 };

static const char* response;
static size_t response_size;
static int port;

/* One connection: how much of the "\r\n\r\n" that ends a head it has seen, and the answers it
 * still owes (with the offset into the first one) when the socket took fewer bytes. */
struct conn {
  int fd;
  int matched;
  size_t owed;
  size_t offset;
};

static int listener(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  struct sockaddr_in addr;
  if (fd < 0) return -1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 4096) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Writes what `c` owes; 0 when all went, 1 when the socket is full, -1 when it failed. */
static int pay(struct conn* c) {
  while (c->owed > 0) {
    struct iovec iov[kMaxPipelined];
    int n = 0;
    for (size_t i = 0; i < c->owed && n < kMaxPipelined; ++i, ++n) {
      size_t skip = i == 0 ? c->offset : 0;
      iov[n].iov_base = (char*)response + skip;
      iov[n].iov_len = response_size - skip;
    }
    ssize_t sent = writev(c->fd, iov, n);
    if (sent < 0) return errno == EAGAIN ? 1 : -1;
    size_t left = (size_t)sent;
    while (left > 0) {
      size_t first = response_size - c->offset;
      if (left >= first) {
        left -= first;
        c->offset = 0;
        --c->owed;
      } else {
        c->offset += left;
        left = 0;
      }
    }
  }
  return 0;
}

/* Counts the request heads that end in `bytes`, carrying a partial "\r\n\r\n" over. */
static size_t heads(struct conn* c, const char* bytes, size_t size) {
  static const char kEnd[] = "\r\n\r\n";
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == kEnd[c->matched]) {
      if (++c->matched == 4) {
        ++n;
        c->matched = 0;
      }
    } else {
      c->matched = bytes[i] == '\r' ? 1 : 0;
    }
  }
  return n;
}

static void* serve(void* unused) {
  (void)unused;
  int lfd = listener();
  int ep = epoll_create1(0);
  struct epoll_event ev, events[kMaxEvents];
  char buffer[kReadBytes];
  if (lfd < 0 || ep < 0) {
    perror("zerowork: listen");
    exit(1);
  }
  ev.events = EPOLLIN;
  ev.data.ptr = NULL;
  epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
  for (;;) {
    int ready = epoll_wait(ep, events, kMaxEvents, -1);
    for (int i = 0; i < ready; ++i) {
      struct conn* c = events[i].data.ptr;
      if (c == NULL) {
        int fd;
        while ((fd = accept4(lfd, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          c = calloc(1, sizeof *c);
          c->fd = fd;
          ev.events = EPOLLIN;
          ev.data.ptr = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        }
        continue;
      }
      int gone = 0;
      if (events[i].events & EPOLLIN) {
        ssize_t got = read(c->fd, buffer, sizeof buffer);
        if (got <= 0 && !(got < 0 && errno == EAGAIN)) {
          gone = 1;
        } else if (got > 0) {
          c->owed += heads(c, buffer, (size_t)got);
        }
      }
      if (!gone) {
        int paid = pay(c);
        gone = paid < 0;
        if (!gone) {
          ev.events = paid == 1 ? EPOLLIN | EPOLLOUT : EPOLLIN;
          ev.data.ptr = c;
          epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &ev);
        }
      }
      if (gone) {
        close(c->fd);
        free(c);
      }
    }
  }
  return NULL;
}

static char* slurp(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  struct stat st;
  char* bytes;
  if (f == NULL || fstat(fileno(f), &st) != 0) return NULL;
  bytes = malloc((size_t)st.st_size);
  if (bytes == NULL || fread(bytes, 1, (size_t)st.st_size, f) != (size_t)st.st_size) return NULL;
  fclose(f);
  *size = (size_t)st.st_size;
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PORT THREADS RESPONSE_FILE\n", argv[0]);
    return 2;
  }
  port = atoi(argv[1]);
  int threads = atoi(argv[2]);
  response = slurp(argv[3], &response_size);
  if (response == NULL || response_size == 0 || threads < 1) {
    fprintf(stderr, "zerowork: cannot read %s\n", argv[3]);
    return 2;
  }
  pthread_t ids[1024];
  if (threads > 1024) threads = 1024;
  for (int i = 1; i < threads; ++i) pthread_create(&ids[i], NULL, serve, NULL);
  serve(NULL);
  return 0;
}
