// The toolkit's width (imaging::set_thread_count): process-wide, shared by every Python thread.
#include "bindings.h"
#include "errors.h"

#include "imaging/imaging.h"

namespace imaging_python {

// Exposes the process-wide thread count to Python as a setter and a getter. The setter passes its
// checks before it changes anything.
void bind_threads(py::module_& m) {
    m.def(
        "set_num_threads",
        [](long long n) {
            const int most = imaging::max_thread_count();
            // The range is tested on the long long, before the cast: 4294967297 would narrow to 1
            // in a 32-bit int and pass as a valid count. The tests run left to right, so
            // imaging::set_thread_count sees only values in range, and its own refusal ends in the
            // same error.
            if (n < 1 || n > most || !imaging::set_thread_count(static_cast<int>(n)))
                bad_argument("n", "must be a thread count from 1 to " + std::to_string(most) +
                                      " (four per processor), got " + std::to_string(n));
        },
        py::arg("n"),
        "Sets how many threads the toolkit's parallel operations share their work with, for the "
        "whole process: every Python thread's calls share one pool of threads. Results never "
        "depend on it. Raises ValueError below 1 or above four threads per processor.");
    m.def(
        "get_num_threads", [] { return imaging::thread_count(); },
        "The number of threads the toolkit's parallel operations use, for the whole process (by "
        "default one per processor, or OMP_NUM_THREADS when the process started with it).");
}

}  // namespace imaging_python
