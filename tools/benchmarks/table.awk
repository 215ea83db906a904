# Turns the lines of one benchmark run into Markdown: the table that tools/benchmarks/peers.sh
# prints and tools/benchmarks/report.sh writes, so the two always show the same figures. POSIX awk.
#
#   awk -f table.awk [-v mode=headline -v name=NAME] LINES...
#
# The lines (anything else is ignored):
#   time <operation> <who> <ms>        a median; who is "ours" or a peer's name
#   failed <operation>                 our operation failed
#   fail <operation> <peer>            the peer could not do the operation
#   goal <operation> <peer> <ratio>    ours should take at most ratio times that peer's time
#   headline <operation>               the operation of the summary row
#   peak|committed <operation> <who> <MB>, psnr <operation> <dB>
#   memory|overhead|budget <op> ...   a statement of the program's own, listed as it is
#   turn <operation> <n> <who> <ms>    turn n of the operation run alone, ours and the peers in turn
#   exit <status>                      how our benchmark program ended, when not with 0
#
# mode=table (the default) prints the operations' table, the turns' table when there are turns,
# and a list of what gave no time; mode=headline prints the one summary row of benchmark NAME:
# the headline operation (else the first with a goal, else the first), ours against the best peer.

function ms(v) { return sprintf("%.1f", v) }
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
function remember(op) {
    if (!(op in known)) { known[op] = 1; order[++count] = op }
}
function goaltext(op) { return sprintf("%.3g", goal[op]) "x " goalPeer[op] }
function median(list, n,    i, j, v, a) {
    split(list, a, " ")
    for (i = 2; i <= n; ++i) {
        v = a[i] + 0
        for (j = i - 1; j >= 1 && a[j] + 0 > v; --j)
            a[j + 1] = a[j]
        a[j + 1] = v
    }
    return n % 2 ? a[(n + 1) / 2] + 0 : (a[n / 2] + a[n / 2 + 1]) / 2
}

$1 == "time" && NF >= 4 {
    op = $2
    if ($3 == "ours") {
        remember(op)
        ours[op] = $4 + 0
    } else {
        if (!((op, $3) in peer))
            peers[op] = peers[op] (peers[op] == "" ? "" : " ") $3
        peer[op, $3] = $4 + 0
    }
    next
}
$1 == "failed" && NF >= 2 { remember($2); failed[$2] = 1; next }
$1 == "fail" && NF >= 3 { peerFailed[++peerFailures] = $3 " gave no time for " $2; next }
$1 == "goal" && NF >= 4 { goal[$2] = $4 + 0; goalPeer[$2] = $3; goalOrder[++goals] = $2; next }
$1 == "headline" && NF >= 2 { headline = $2; next }
($1 == "peak" || $1 == "committed") && NF >= 4 && $3 == "ours" {
    if (!(($1, $2) in extra)) extraOrder[++extras] = $1 SUBSEP $2
    extra[$1, $2] = $4
    next
}
($1 == "peak" || $1 == "committed") && NF >= 4 {
    said[++saids] = ($1 == "peak" ? "peak working set " : "peak committed memory ") $2 " (" $3 "): " $4 " MB"
    next
}
($1 == "memory" || $1 == "overhead" || $1 == "budget") && NF >= 3 { said[++saids] = $0; next }
$1 == "psnr" && NF >= 3 { psnr[$2] = $3; next }
$1 == "turn" && NF >= 5 {
    op = $2; n = $3
    if (!(op in turnCount)) turnOrder[++turnOps] = op
    if (!((op, n) in turnSeen)) { turnSeen[op, n] = 1; turnCount[op]++; turnIndex[op, turnCount[op]] = n }
    if ($4 == "ours") turnOurs[op, n] = $5 + 0
    else if (!((op, n, $4) in turnPeer) || $5 + 0 < turnPeer[op, n, $4]) turnPeer[op, n, $4] = $5 + 0
    next
}
$1 == "exit" && NF >= 2 { exitStatus = $2; next }

# The fastest peer of an operation; "" when no peer gave a time.
function best(op,    list, i, n, who) {
    n = split(peers[op], list, " ")
    bestPeer = ""
    for (i = 1; i <= n; ++i) {
        who = list[i]
        if (bestPeer == "" || peer[op, who] < peer[op, bestPeer])
            bestPeer = who
    }
    return bestPeer
}

function tableRow(op,    list, i, n, text, b, row, g) {
    row = "| " op
    if (op in ours) row = row " | " ms(ours[op])
    else row = row " | failed"
    n = split(peers[op], list, " ")
    text = ""
    for (i = 1; i <= n; ++i)
        text = text (i > 1 ? ", " : "") list[i] " " ms(peer[op, list[i]])
    b = best(op)
    row = row " | " (text == "" ? "(none)" : text) " | " b " | " (b != "" && (op in ours) ? ratio(ours[op], peer[op, b]) : "")
    if (op in goal) {
        g = goalPeer[op]
        row = row " | " goaltext(op)
        if (!(op in ours)) row = row " | | no"
        else if (!((op, g) in peer)) row = row " | (no time from " g ") | unknown"
        else row = row " | " ratio(ours[op], peer[op, g]) " | " (ours[op] <= goal[op] * peer[op, g] ? "yes" : "no")
    } else
        row = row " | (no goal) | |"
    if (hasExtra["peak"]) row = row " | " ((("peak", op) in extra) ? extra["peak", op] : "")
    if (hasExtra["committed"]) row = row " | " ((("committed", op) in extra) ? extra["committed", op] : "")
    if (hasPsnr) row = row " | " ((op in psnr) ? psnr[op] : "")
    return row " |"
}

# The turns of one operation: ours and the goal's peer (else the fastest peer of each turn) in
# turn, each turn's ratio, and their median.
function turnRow(op,    k, n, t, who, p, oursText, peerText, ratios, ratioText, count, m, peerName, best1, key, parts) {
    n = turnCount[op]
    peerName = (op in goal) ? goalPeer[op] : ""
    oursText = peerText = ratioText = ratios = ""
    count = 0
    for (k = 1; k <= n; ++k) {
        t = turnIndex[op, k]
        if (!((op, t) in turnOurs)) continue
        who = peerName
        if (who == "") {
            best1 = ""
            for (key in turnPeer) {
                split(key, parts, SUBSEP)
                if (parts[1] == op && parts[2] == t && (best1 == "" || turnPeer[key] < turnPeer[op, t, best1]))
                    best1 = parts[3]
            }
            who = best1
        }
        if (who == "" || !((op, t, who) in turnPeer) || turnPeer[op, t, who] <= 0) continue
        p = turnPeer[op, t, who]
        oursText = oursText (count ? ", " : "") ms(turnOurs[op, t])
        peerText = peerText (count ? ", " : "") (peerName == "" ? who " " : "") ms(p)
        ratioText = ratioText (count ? ", " : "") ratio(turnOurs[op, t], p)
        ratios = ratios (count ? " " : "") (turnOurs[op, t] / p)
        ++count
    }
    if (count == 0)
        return "| " op " | " (peerName == "" ? "fastest" : peerName) " | 0 | | | | | " \
            ((op in goal) ? goaltext(op) : "(no goal)") " | |"
    m = median(ratios, count)
    return "| " op " | " (peerName == "" ? "fastest" : peerName) " | " count " | " oursText " | " peerText " | " \
        ratioText " | " sprintf("%.2f", m) " | " ((op in goal) ? goaltext(op) " | " (m <= goal[op] ? "yes" : "no") : "(no goal) |") " |"
}

function headlineRow(    op, i, b, g) {
    op = headline
    if (!(op in known)) op = ""
    for (i = 1; op == "" && i <= goals; ++i)
        if (goalOrder[i] in known) op = goalOrder[i]
    if (op == "") op = order[1]
    if (op == "") return "| " name " | (no operation) | | | | | | |"
    b = best(op)
    g = (op in goal) && (op in ours) && ((op, goalPeer[op]) in peer)
    return "| " name " | " op " | " ((op in ours) ? ms(ours[op]) : "failed") " | " \
        (b == "" ? "(none)" : b " " ms(peer[op, b])) " | " (b != "" && (op in ours) ? ratio(ours[op], peer[op, b]) : "") \
        " | " ((op in goal) ? goaltext(op) : "(no goal)") " | " (g ? ratio(ours[op], peer[op, goalPeer[op]]) : "") \
        " | " (g ? (ours[op] <= goal[op] * peer[op, goalPeer[op]] ? "yes" : "no") : "") " |"
}

END {
    for (op in psnr) if (op in known) hasPsnr = 1
    for (i = 1; i <= extras; ++i) {
        split(extraOrder[i], parts, SUBSEP)
        if (parts[2] in known) hasExtra[parts[1]] = 1
    }
    if (mode == "headline") {
        print headlineRow()
        exit
    }
    head = "| operation | ours ms | peers ms | best peer | ours / best | goal | ours / goal's peer | met |"
    rule = "|---|---:|---|---|---:|---|---:|---|"
    if (hasExtra["peak"]) { head = head " peak MB |"; rule = rule "---:|" }
    if (hasExtra["committed"]) { head = head " committed MB |"; rule = rule "---:|" }
    if (hasPsnr) { head = head " PSNR dB |"; rule = rule "---:|" }
    if (count > 0) {
        print head
        print rule
        for (i = 1; i <= count; ++i)
            print tableRow(order[i])
    } else
        print "No operation printed a time."
    if (turnOps > 0) {
        print ""
        print "Alone, ours and the peer in turn (the goal's peer, else each turn's fastest):"
        print ""
        print "| operation | peer | turns | ours ms | peer ms | ratios | median ratio | goal | met |"
        print "|---|---|---:|---|---|---|---:|---|---|"
        for (i = 1; i <= turnOps; ++i)
            print turnRow(turnOrder[i])
    }
    notes = 0
    for (i = 1; i <= count; ++i)
        if (order[i] in failed && !(order[i] in ours)) {
            if (!notes++) print ""
            print "- " order[i] ": failed, no time"
        }
    for (i = 1; i <= goals; ++i)
        if (!(goalOrder[i] in known)) {
            if (!notes++) print ""
            print "- " goalOrder[i] ": printed no time (goal " goaltext(goalOrder[i]) ")"
        }
    for (i = 1; i <= peerFailures; ++i) {
        if (!notes++) print ""
        print "- " peerFailed[i]
    }
    for (i = 1; i <= extras; ++i) {
        split(extraOrder[i], parts, SUBSEP)
        if (!(parts[2] in known)) {
            if (!notes++) print ""
            print "- " (parts[1] == "peak" ? "peak working set " : "peak committed memory ") parts[2] ": " extra[parts[1], parts[2]] " MB"
        }
    }
    for (i = 1; i <= saids; ++i) {
        if (!notes++) print ""
        print "- " said[i]
    }
    for (op in psnr)
        if (!(op in known)) {
            if (!notes++) print ""
            print "- PSNR " op ": " psnr[op] " dB"
        }
    if (exitStatus != "") {
        if (!notes++) print ""
        print "- the benchmark program ended with status " exitStatus
    }
}
