// Installs a test's calls table into a layer's seam (posix_files::
// installSystemCalls, installVellCalls) for the object's lifetime, and puts
// the table in use before back when it ends. Header-only.
#pragma once

namespace ravlin_test {

template <typename Table, Table* (*Install)(Table*)>
class ScopedSeam {
public:
    explicit ScopedSeam(Table& table) : previous_(Install(&table)) {}
    ~ScopedSeam() { Install(previous_); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Table* previous_;
};

}  // namespace ravlin_test
