// Tests of the hubasic file system, on disks built in the test.
