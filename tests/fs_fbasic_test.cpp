// Tests of the fbasic file system, on disks built in the test.
