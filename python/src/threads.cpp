// The toolkit's OpenMP width for the calling thread (OpenMP keeps it per thread).
#include <omp.h>

#include "bindings.h"
#include "errors.h"

namespace imaging_python {

void bind_threads(py::module_& m) {
    m.def(
        "set_num_threads",
        [](long long n) {
            if (n < 1 || n > 1 << 20)
                bad_argument("n", "must be a thread count from 1 to 1048576, got " +
                                      std::to_string(n));
            omp_set_num_threads(static_cast<int>(n));
        },
        py::arg("n"),
        "Sets how many threads the toolkit's parallel loops use for calls made from the calling "
        "Python thread (other threads keep their own setting). Results never depend on it.");
    m.def(
        "get_num_threads", [] { return omp_get_max_threads(); },
        "The number of threads the toolkit's parallel loops use for calls made from the calling "
        "Python thread (by default one per processor, or OMP_NUM_THREADS).");
}

}  // namespace imaging_python
