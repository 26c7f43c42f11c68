#!/usr/bin/env bash
# Cluster status of one SLURM job for Snakemake: prints "success", "failed" or "running".
# Usage: status.sh JOBID   (the id sbatch --parsable printed; "id;cluster" is accepted)
#
# sacct knows finished jobs; right after submission, or where accounting is off, it may know nothing
# yet, and squeue answers for jobs still queued or running. A job that neither knows has left the
# queue without a record of success, which counts as failed.
set -u
job=${1%%;*}
state=""
if command -v sacct >/dev/null 2>&1; then
    # The state of the job allocation itself (its first line), e.g. "COMPLETED", "CANCELLED by 123".
    state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null | head -n 1 | awk '{print $1}')
fi
if [ -z "$state" ] && command -v squeue >/dev/null 2>&1; then
    state=$(squeue -h -j "$job" -o %T 2>/dev/null | head -n 1)
    [ -n "$state" ] || state=GONE
fi
case "$state" in
    COMPLETED) echo success ;;
    PENDING | RUNNING | CONFIGURING | COMPLETING | REQUEUED | RESIZING | SUSPENDED | STAGE_OUT | SIGNALING | "")
        echo running ;;
    *) echo failed ;;  # FAILED, TIMEOUT, CANCELLED, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE, GONE
esac
