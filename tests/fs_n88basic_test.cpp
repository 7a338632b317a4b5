// Tests of the n88basic file system, on disks built in the test.
