#!/usr/bin/perl
# Writes a compound document with OLE::Storage_Lite: nested storages and
# streams of the sizes around the mini-stream cutoff, one large enough to need
# DIFAT sectors when BIG is given.
#   make_storage_lite.pl OUT [BIG]
use strict;
use warnings;
use OLE::Storage_Lite;

my ($out, $big) = @ARGV;
die "usage: make_storage_lite.pl OUT [BIG]\n" unless defined $out;

sub bytes {
    my ($size, $seed) = @_;
    my $state = $seed;
    my $data = '';
    while (length($data) < $size) {
        $state = ($state * 1103515245 + 12345) % 2147483648;
        $data .= pack('N', $state);
    }
    return substr($data, 0, $size);
}

sub name { return OLE::Storage_Lite::Asc2Ucs($_[0]); }
sub stream { return OLE::Storage_Lite::PPS::File->new(name($_[0]), bytes($_[1], $_[2])); }

my @time = (0, 0, 12, 1, 0, 100);
my @inner = (stream('Deep', 777, 1), stream('Empty', 0, 2));
my @storage = (
    stream('Ten', 10, 3),
    stream('MiniEdge', 4095, 4),
    stream('Cutoff', 4096, 5),
    stream('Past', 4097, 6),
    OLE::Storage_Lite::PPS::Dir->new(name('Inner'), \@time, \@time, \@inner),
);
my @top = (
    OLE::Storage_Lite::PPS::Dir->new(name('Storage'), \@time, \@time, \@storage),
    stream('Large', 300000, 7),
    stream('Workbook', 123, 8),
    stream("\x05SummaryInformation", 48, 9),
);
push @top, stream('Huge', 10 * 1024 * 1024, 10) if $big;
my $root = OLE::Storage_Lite::PPS::Root->new(\@time, \@time, \@top);
$root->save($out) or die "cannot save $out\n";
