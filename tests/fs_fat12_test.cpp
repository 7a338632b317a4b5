// Tests of the fat12 file system, on disks built in the test.
