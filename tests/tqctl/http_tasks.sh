# HTTP and FTP tasks: added by their addresses, listed with BitTorrent tasks, picked, changed and recovered.
fresh

say 'An address is queued now; a login comes from a prompt or from standard input.'
before=$(date '+%F %T')
tq add http://example.org/film.iso
start=$("$tqctl" show 1 --kind http | grep task_start_time | cut -f 2)
[[ ! $start < $before && ! $start > $(date '+%F %T') ]] && echo 'started now'
tq add 'ftp://anna:secret@example.org/a b.pdf' --user anna --password --folder /share/books --save-as book.pdf \
    --state 2 --pid 4711 --progress 7 --wanted 5000000000 --done 3000000000 --download-rate 9 --position 3 --type 1 \
    --error 5 --time-left 1:00 --finish-time never --paused --start-time '2026-01-03 00:00:00' <<<'another secret'
tq show 2 --kind http
tq show 2 --kind http --show-passwords | grep -E 'secret'
tq show 2 --kind http --json

say 'One address a line, as download tools take it. A line that is wrong adds none.'
printf '# tonight\r\nHTTPS://example.org/one\r\n\nmagnet:?xt=urn:btih:%040d&dn=two\nftp://example.org/three' 2 >input
tq add --input input --start-time '2026-01-02 00:00:00' --position 8
tq add --input - <<<$'http://example.org/four\nexample.org/five'
tq add --input missing
tq add --input input http://example.org/
tq add --input input --save-as one
tq count

say 'Both kinds by start time, by page, by filter; passwords are masked.'
for id in 1 3 4; do
    "$tqctl" set $id --kind http --start-time "2026-01-0$id 00:00:01"
done
tq list
tq list --page 2 --per-page 2 --columns kind,id,name
for filter in running finished active inactive paused state5; do
    tq list --filter $filter --columns kind,id --no-header
done
tq list --kind http --filter paused
tq list --kind http --columns password,address --show-passwords --sort id --no-header
tq list --json --filter paused
tq count --kind http
tq list --kind http --filter state5
on_terminal 80 "$tqctl" list
on_terminal 80 "$tqctl" list --kind http --sort id

say 'What the downloader picks next.'
for narrowing in '' --no-rapidshare --only-rapidshare --ftp '--http --no-rapidshare' '--except 1'; do
    tq next queued $narrowing | grep -E 'task_id|BTDB'
done
"$tqctl" set 2 --kind http --resumed
for narrowing in '' --http --ftp --without-pid '--except 2'; do
    tq next running $narrowing | grep -E 'task_id|BTDB'
done
tq next running --json | grep -E 'password|filename'
tq next queued --http
tq next running --without-pid --except 1
tq next finished

say 'Claimed, advanced, and left behind by a downloader that died.'
tq set 3 --kind http --pid 12 --state 2 --done 9000000000 --download-rate 5
tq list --kind http --sort id --columns id,state,pid,done,download_rate
tq recover
tq list --kind http --sort id --columns id,state,pid,done,download_rate
tq recover

say 'Every column that can be set, and those that cannot.'
tq set 4 --kind http --address http://example.org/other --state 3 --progress 1 --done 2 --wanted 3 --download-rate 4 \
    --start-time s --finish-time f --time-left l --paused --error 5 --folder d --save-as n --position 6 --pid 7
tq show 4 --kind http
tq set 4 --kind http --address nowhere
tq set 4 --kind http --type 1
tq set 4 --kind http --hash 1
tq set 4 --state 1
tq set 99 --kind http --state 1

say 'The kinds keep their own identifiers.'
tq forget 1 --kind http
tq forget 1 --kind http
tq list --columns kind,id
tq forget 1 --kind ftp
"$tqctl" forget 2 --kind http && "$tqctl" forget 3 --kind http && "$tqctl" forget 4 --kind http
tq recover
