# Runs in ctest after the discovered tests are known.
set_tests_properties(${sound_buffer_test_TESTS} ${sound_pulse_test_TESTS} PROPERTIES LABELS "sound;tsan")
