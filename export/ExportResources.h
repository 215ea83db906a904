// Resource ids of the still-image export: the options panel of the save dialog, its messages, and
// the controls of the progress window's dialog templates (which this module does not contain).
#pragma once

// The options panel placed inside the system save dialog, and its controls.
#define IDD_SAVE_OPTIONS 3403
#define IDC_SAVE_ENCODER_OPTIONS 3402
#define IDC_SAVE_PROFILE_NAME 3421
#define IDC_SAVE_EMBED_PROFILE 3422
#define IDC_SAVE_PRESERVE_METADATA 3424
#define IDC_SAVE_PRESERVE_DATABASE 3425
#define IDC_SAVE_PRESERVE_DEVELOP 3427
#define IDC_SAVE_PRESERVE_16BIT 3428

// Messages of the save run.
#define IDS_SAVE_CANT_WRITE 3408
#define IDS_SAVE_FAILED 3410
#define IDS_SAVE_CANT_LOAD 3411
#define IDS_SAVE_IMAGE_AS 3412
#define IDS_SAVE_LOADING 3413
#define IDS_SAVE_AUDIO_LOST 3414
#define IDS_SAVE_SAVING 3415
#define IDS_SAVE_WRITING 3416
#define IDS_SAVE_READ_ONLY 3418
#define IDS_SAVE_PREPARING 3419
#define IDS_SAVE_PROFILE_LOST 3420
#define IDS_SAVE_SAME_AS_SOURCE 3426
#define IDS_SAVE_LAYERS_LOST 3428

// Help id of the options button.
#define IDH_SAVE_ENCODER_OPTIONS 2186

// Progress window templates (chosen by the window's style flags) and their controls.
#define IDD_PROGRESS 3003
#define IDD_PROGRESS_A 3007
#define IDD_PROGRESS_B 3008
#define IDD_PROGRESS_C 3013
#define IDD_PROGRESS_BC 3014
#define IDD_PROGRESS_AC 3016
#define IDC_PROGRESS_MESSAGE 3004
#define IDC_PROGRESS_BAR 3005
#define IDC_PROGRESS_DETAIL 3006
