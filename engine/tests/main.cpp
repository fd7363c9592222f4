// Runs every test on a thread with 2 MiB of stack: the compiler may run a
// macro on such a thread, and a stack overflow there kills it silently.
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

struct Args {
    int argc;
    char** argv;
    int result;
};

void* run(void* p) {
    auto* args = static_cast<Args*>(p);
    testing::InitGoogleTest(&args->argc, args->argv);
    args->result = RUN_ALL_TESTS();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Args args{argc, argv, 1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run, &args) != 0) return 2;
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return args.result;
}
