// Bodies of the partition edit templates declared in partition.h.
