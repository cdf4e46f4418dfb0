// Built only with ThreadSanitizer (BLOG_TSAN), where Boost.Context runs its fibers on
// ucontext so that every switch between stacks is announced to TSan. The fiber header then
// declares two things that live in the library's ucontext build, which Debian does not ship
// (its libboost_context is the assembly build): the record of the fiber running on this thread
// and the per-thread set-up of that record. They are defined here as the header uses them.
//
// current() is the running fiber's activation record. Before any switch it is the record of
// the thread's own stack, made on first use and freed when the thread ends; a fiber switch
// stores the record it switches to.
#include <boost/context/fiber.hpp>

#if !defined(BOOST_USE_UCONTEXT)
#error "tsan_fibers.cpp is for builds with BOOST_USE_UCONTEXT (the tsan preset)"
#endif

namespace boost::context::detail {

namespace {

thread_local fiber_activation_record* running = nullptr;

}  // namespace

fiber_activation_record_initializer::fiber_activation_record_initializer() noexcept {
  // The thread's own stack; its TSan fiber is the thread itself.
  if (running == nullptr) running = new fiber_activation_record();
}

fiber_activation_record_initializer::~fiber_activation_record_initializer() {
  if (running != nullptr && running->is_main_context()) {
    delete running;
    running = nullptr;
  }
}

fiber_activation_record*& fiber_activation_record::current() noexcept {
  thread_local fiber_activation_record_initializer thread_record;
  return running;
}

}  // namespace boost::context::detail
