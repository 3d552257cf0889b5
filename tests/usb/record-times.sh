#!/usr/bin/env bash
# What a device's record (nel-device-emulator --record) tells of the times of a
# run, one line each: how many identity requests the start-up check made before
# its version request and how soon the device answered the first, and how far
# apart the data packets arrived (each waits for the acknowledgement of the one
# before it, so the spacing is a round trip through the MIDI path and the
# product), and after the update's last packet how long the device took to
# answer the requests that ask it again (its restart's wait among them). Works
# on any record: USB ports' or virtual ports'.
#   record-times.sh RECORD
set -euo pipefail
tr -d '\r' <"$1" | awk '
    function median(values, count,    i, j, t) {
        for (i = 2; i <= count; i++) for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
            t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
        return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
    }
    $1 == "received" && $4 == "identity" && !versionSeen { identities++; if (!firstIdentity) firstIdentity = $2 }
    $1 == "received" && $4 == "version" { versionSeen = 1 }
    $1 == "received" && $4 == "data" {
        if (lastData) { gap = $2 - lastData; gaps[++gapCount] = gap; copy[gapCount] = gap
                        if (!minGap || gap < minGap) minGap = gap; if (gap > maxGap) maxGap = gap }
        lastData = $2; afterIdentities = 0; afterVersions = 0; lastAnswer = 0 }
    $1 == "received" && lastData && $4 == "identity" { afterIdentities++ }
    $1 == "received" && lastData && $4 == "version" { afterVersions++ }
    $1 == "sent" && $5 != "bytes=1" && lastData && $2 > lastData { lastAnswer = $2 }
    # The first exclusive message the device sent after the first identity request.
    $1 == "sent" && $5 != "bytes=1" && firstIdentity && !answer && $2 >= firstIdentity { answer = $2 }
    END {
        if (firstIdentity)
            printf "start-up check: %d identity request(s) before its version request; the device answered the first after %.2f ms\n",
                   identities, answer - firstIdentity
        if (gapCount)
            printf "data packets: %d, one every %.2f ms (median; min %.2f, max %.2f)\n",
                   gapCount + 1, median(copy, gapCount), minGap, maxGap
        if (afterVersions)
            printf "after the update: %d identity and %d version request(s) reached the device; its last answer %.2f s after the last packet\n",
                   afterIdentities, afterVersions, (lastAnswer - lastData) / 1000
    }'
