# Read by ctest after every executable's tests are discovered: single tests
# labelled slow besides d88info_bound_test's (see d88_test in
# CMakeLists.txt). Each holds a bound of time or work on large hostile
# files, which the README's run checks; under the sanitizers or Wine it
# takes minutes. ctest passes over a name it does not know: rename a test
# here when it is renamed there (`ctest -N -L slow` lists what is labelled).
set_tests_properties("ReaderTest.ReadsAgreeWithListingsOnHostileFiles"
                     "D88Info.ManyPathsTakeTimeInProportion" PROPERTIES LABELS slow)
