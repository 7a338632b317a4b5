// Builds disks of one file system for tests, samples and benchmarks.
